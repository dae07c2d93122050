/*
 * Declares a pool that keeps its allocator pool and device together and creates buffers and
 * textures from them.
 */
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/memory_allocator.h"

namespace rhi {

struct VulkanDevice;

struct VulkanPool : RenderPool {
    MemoryPool* pool = nullptr;
    VulkanDevice* device = nullptr;

    VulkanPool(VulkanDevice* device, const RenderPoolDesc& desc);
    ~VulkanPool() override;
    std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
};

} // namespace rhi
