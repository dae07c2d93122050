#pragma once

// A texture of the Direct3D 12 backend, with the resource state and layout that barriers
// track, and its views.

#include <memory>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/d3d12/d3d12_pool.h"
#include "rhi/d3d12/texture_view_rules.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;

struct D3D12Texture : RenderTexture {
    ID3D12Resource* resource = nullptr;
    D3D12_RESOURCE_STATES resourceState = D3D12_RESOURCE_STATE_COMMON;
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
    D3D12Device* device;
    D3D12Pool* pool = nullptr;
    D3D12PlacedMemory memory;
    RenderTextureDesc desc;
    // Swap-chain back buffers belong to the swap chain, which releases them.
    bool ownsResource = true;

    // Null, with a line, when the texture cannot be made.
    static std::unique_ptr<D3D12Texture> create(D3D12Device* device, D3D12Pool* pool, const RenderTextureDesc& desc);

    D3D12Texture(D3D12Device* owner, const RenderTextureDesc& textureDesc) : device(owner), desc(textureDesc) {
        desc.optimizedClearValue = nullptr;  // the caller's record need not outlive the call
    }
    ~D3D12Texture() override;

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& viewDesc) override;
    void setName(const std::string& name) override;
};

struct D3D12TextureView : RenderTextureView {
    const D3D12Texture* texture;
    TextureViewRange range;

    D3D12TextureView(const D3D12Texture* viewed, const TextureViewRange& viewRange)
        : texture(viewed), range(viewRange) {}
};

} // namespace rhi
