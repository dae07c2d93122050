// Resource creation of the Vulkan device: buffers, textures, pools and samplers.

#include "rhi/vulkan/vulkan_buffer.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_pool.h"
#include "rhi/vulkan/vulkan_sampler.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

std::unique_ptr<RenderBuffer> VulkanDevice::createBuffer(const RenderBufferDesc& desc) {
    return std::make_unique<VulkanBuffer>(this, nullptr, desc);
}

std::unique_ptr<RenderTexture> VulkanDevice::createTexture(const RenderTextureDesc& desc) {
    return std::make_unique<VulkanTexture>(this, nullptr, desc);
}

std::unique_ptr<RenderPool> VulkanDevice::createPool(const RenderPoolDesc& desc) {
    return std::make_unique<VulkanPool>(this, desc);
}

std::unique_ptr<RenderSampler> VulkanDevice::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<VulkanSampler>(this, desc);
}

} // namespace rhi
