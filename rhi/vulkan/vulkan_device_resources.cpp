// Resource creation of the Vulkan device: buffers, textures, pools and samplers.

#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_pool.h"
#include "rhi/vulkan/vulkan_sampler.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

// Each create returns the object only when its native objects exist; the failing call has
// written its line.

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    auto buffer = std::make_unique<VulkanBuffer>(this, nullptr, desc);
    return buffer->vk != VK_NULL_HANDLE ? std::move(buffer) : nullptr;
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    auto texture = std::make_unique<VulkanTexture>(this, nullptr, desc);
    return texture->vk != VK_NULL_HANDLE ? std::move(texture) : nullptr;
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    auto pool = std::make_unique<VulkanPool>(this, desc);
    return pool->pool != nullptr ? std::move(pool) : nullptr;
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    auto sampler = std::make_unique<VulkanSampler>(this, desc);
    return sampler->vk != VK_NULL_HANDLE ? std::move(sampler) : nullptr;
}

} // namespace rhi
