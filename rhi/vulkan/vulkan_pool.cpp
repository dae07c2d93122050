/*
 * Creates a memory pool for one heap type and makes buffers and textures that are given that pool.
 * The constructor maps the heap type to a memory usage, asks the allocator for a matching memory
 * type, then creates the pool on it. A resource whose Vulkan handle is null after construction is
 * returned as null.
 */
#include "rhi/vulkan/vulkan_pool.h"

#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

VulkanPool::VulkanPool(VulkanDevice* owner, const RenderPoolDesc& desc) : device(owner) {
    MemoryUsage usage = MemoryUsage::UNKNOWN;
    switch (desc.heapType) {
    case RenderHeapType::DEFAULT: usage = MemoryUsage::GPU_ONLY; break;
    case RenderHeapType::UPLOAD: usage = MemoryUsage::UPLOAD; break;
    case RenderHeapType::READBACK: usage = MemoryUsage::READBACK; break;
    default: break;
    }
    // A pool is tied to a single memory type, so the type has to be settled before createPool()
    // and from the usage alone, as no resource exists yet to narrow the choice.
    uint32_t memoryType = 0;
    const uint32_t allTypes = (1u << device->allocator->memoryProperties().memoryTypeCount) - 1;
    VkResult result = device->allocator->findMemoryTypeIndex(allTypes, usage, &memoryType);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaFindMemoryTypeIndex", result);
        return;
    }
    MemoryPoolDesc poolDesc;
    poolDesc.memoryType = memoryType;
    poolDesc.minBlockCount = desc.minBlockCount;
    poolDesc.maxBlockCount = desc.maxBlockCount;
    poolDesc.linear = desc.useLinearAlgorithm;
    result = device->allocator->createPool(poolDesc, &pool);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreatePool", result);
        // A null pool is how a failed construction shows, here as after the early return above.
        pool = nullptr;
    }
}

VulkanPool::~VulkanPool() {
    device->allocator->destroyPool(pool);
}

std::unique_ptr<RenderBuffer> VulkanPool::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<VulkanBuffer>(device, this, desc);
    // The failed buffer object is destroyed on return, so callers test only the pointer.
    return buffer->vk != VK_NULL_HANDLE ? std::move(buffer) : nullptr;
}

std::unique_ptr<RenderTexture> VulkanPool::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(device, this, desc);
    return texture->vk != VK_NULL_HANDLE ? std::move(texture) : nullptr;
}

} // namespace rhi
