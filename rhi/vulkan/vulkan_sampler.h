/*
 * Declares the sampler object, which pairs a VkSampler with the device that destroys it.
 */
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

struct VulkanSampler : RenderSampler {
    VkSampler vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    VulkanSampler(VulkanDevice* device, const RenderSamplerDesc& desc);
    ~VulkanSampler() override;
};

} // namespace rhi
