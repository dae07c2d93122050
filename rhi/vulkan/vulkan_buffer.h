/*
 * Declares the Vulkan buffer, which owns its handle and memory allocation, and the formatted view,
 * which owns a view handle but only points at its buffer.
 */
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/memory_allocator.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;
struct VulkanPool;

// Vulkan buffer usage for the interface's buffer flags and heap type.
VkBufferUsageFlags vulkanBufferUsage(const RenderBufferDesc& desc, bool bufferDeviceAddress);

struct VulkanBuffer : RenderBuffer {
    VkBuffer vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    // Freed together with vk in the destructor; map() and unmap() work on this allocation rather
    // than on the handle.
    MemoryAllocation* allocation = nullptr;
    RenderBufferDesc desc;
    // Stages named by the last barrier recorded for this buffer; the next barrier waits on them. 0
    // means no barrier so far.
    uint32_t barrierStages = 0;

    VulkanBuffer(VulkanDevice* device, VulkanPool* pool, const RenderBufferDesc& desc);
    ~VulkanBuffer() override;
    void* map(uint32_t subresource, const RenderRange* readRange) override;
    void unmap(uint32_t subresource, const RenderRange* writtenRange) override;
    std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
    void setName(const std::string& name) override;
    uint64_t getDeviceAddress() const override;
};

struct VulkanBufferFormattedView : RenderBufferFormattedView {
    VkBufferView vk = VK_NULL_HANDLE;
    VulkanBuffer* buffer = nullptr;

    VulkanBufferFormattedView(VulkanBuffer* buffer, RenderFormat format);
    ~VulkanBufferFormattedView() override;
};

} // namespace rhi
