#pragma once

// A descriptor set of the Direct3D 12 backend: a run of the device's view heap and one of its
// sampler heap, written in place, so that binding the set is two table pointers.

#include <cstdint>
#include <memory>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/d3d12/descriptor_set_layout.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12Device;

struct D3D12DescriptorSet : RenderDescriptorSet {
    static constexpr uint32_t NoRun = 0xFFFFFFFFu;

    D3D12Device* device;
    DescriptorSetLayout layout;
    uint32_t viewStart = NoRun;     // first index in the view heap; NoRun without views
    uint32_t samplerStart = NoRun;  // first index in the sampler heap; NoRun without samplers

    // Null, with "Allocator was unable to find free space for the set.", when a heap is full.
    static std::unique_ptr<D3D12DescriptorSet> create(D3D12Device* device, const RenderDescriptorSetDesc& desc);

    D3D12DescriptorSet(D3D12Device* owner, const RenderDescriptorSetDesc& desc) : device(owner), layout(desc) {}
    ~D3D12DescriptorSet() override;

    void setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                   const RenderBufferStructuredView* bufferStructuredView,
                   const RenderBufferFormattedView* bufferFormattedView) override;
    void setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout textureLayout,
                    const RenderTextureView* textureView) override;
    void setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) override;
    void setAccelerationStructure(uint32_t descriptorIndex,
                                  const RenderAccelerationStructure* accelerationStructure) override;

    bool hasViews() const { return layout.viewCount() > 0; }
    bool hasSamplers() const { return layout.samplerCount() > 0; }

private:
    // The CPU handle of descriptor index when it is of a kind that call writes; false, with a
    // line, when it is not (past the set, an immutable sampler, the other heap).
    bool target(const char* call, uint32_t descriptorIndex, DescriptorHeapKind kind, DescriptorSlot& slot,
                D3D12_CPU_DESCRIPTOR_HANDLE& handle) const;
};

} // namespace rhi
