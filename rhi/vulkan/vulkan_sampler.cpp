/*
 * Translates a sampler description field by field into a VkSampler and owns the handle until
 * destruction. If creation fails, the error is printed and vk stays null, which the destructor
 * checks.
 */
#include "rhi/vulkan/vulkan_sampler.h"

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"

namespace rhi {

VulkanSampler::VulkanSampler(VulkanDevice* owner, const RenderSamplerDesc& desc) : device(owner) {
    VkSamplerCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    info.minFilter = toVkFilter(desc.minFilter);
    info.magFilter = toVkFilter(desc.magFilter);
    info.mipmapMode = toVkMipmapMode(desc.mipmapMode);
    info.addressModeU = toVkAddressMode(desc.addressU);
    info.addressModeV = toVkAddressMode(desc.addressV);
    info.addressModeW = toVkAddressMode(desc.addressW);
    info.mipLodBias = desc.mipLODBias;
    // Vulkan ignores maxAnisotropy and compareOp while their enable flags are off, so both can be
    // copied without a condition.
    info.anisotropyEnable = desc.anisotropyEnabled;
    info.maxAnisotropy = float(desc.maxAnisotropy);
    info.compareEnable = desc.comparisonEnabled;
    info.compareOp = toVkCompareOp(desc.comparisonFunc);
    info.minLod = desc.minLOD;
    info.maxLod = desc.maxLOD;
    info.borderColor = toVkBorderColor(desc.borderColor);
    // Coordinates run from 0 to 1. Unnormalized ones would forbid mipmapping, anisotropy and
    // comparison, which the fields above can request.
    info.unnormalizedCoordinates = VK_FALSE;
    const VkResult result = vkCreateSampler(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateSampler", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanSampler::~VulkanSampler() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySampler(device->vk, vk, nullptr);
    }
}

} // namespace rhi
