/*
 * Declares the pipeline layout object, which owns its descriptor set layouts, and the shader stage
 * conversion used to build it.
 */
#pragma once

#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_descriptor_set.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags stages);

struct VulkanPipelineLayout : RenderPipelineLayout {
    VkPipelineLayout vk = VK_NULL_HANDLE;
    // Holds stage flags already converted to Vulkan bits, in the order of the description.
    std::vector<VkPushConstantRange> pushConstantRanges;
    std::vector<std::unique_ptr<VulkanDescriptorSetLayout>> descriptorSetLayouts;
    VulkanDevice* device = nullptr;

    VulkanPipelineLayout(VulkanDevice* device, const RenderPipelineLayoutDesc& desc);
    ~VulkanPipelineLayout() override;
};

} // namespace rhi
