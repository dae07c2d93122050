#pragma once

// A buffer of the Direct3D 12 backend, with the resource state that barriers track, and its
// formatted view.

#include <memory>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/d3d12/d3d12_pool.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;

struct D3D12Buffer : RenderBuffer {
    ID3D12Resource* resource = nullptr;
    D3D12_RESOURCE_STATES resourceState = D3D12_RESOURCE_STATE_COMMON;
    D3D12Device* device;
    D3D12Pool* pool = nullptr;
    D3D12PlacedMemory memory;
    RenderBufferDesc desc;

    // Null, with a line, when the buffer cannot be made.
    static std::unique_ptr<D3D12Buffer> create(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc);

    D3D12Buffer(D3D12Device* owner, const RenderBufferDesc& bufferDesc) : device(owner), desc(bufferDesc) {}
    ~D3D12Buffer() override;

    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

struct D3D12BufferFormattedView : RenderBufferFormattedView {
    RenderFormat format;
    const D3D12Buffer* buffer;

    D3D12BufferFormattedView(const D3D12Buffer* viewed, RenderFormat viewFormat) : format(viewFormat), buffer(viewed) {}
};

} // namespace rhi
