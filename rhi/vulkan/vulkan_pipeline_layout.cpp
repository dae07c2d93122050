/*
 * Turns a render pipeline layout description into a VkPipelineLayout. The constructor translates
 * the push constant ranges, builds one descriptor set layout per set, then creates the Vulkan
 * object from both. Any failure leaves vk null, which createPipelineLayout() turns into a null
 * return.
 */
#include "rhi/vulkan/vulkan_pipeline_layout.h"

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"

namespace rhi {

// Builds the Vulkan mask one flag at a time, because the two sets of bits are independent of each
// other. VERTEX | PIXEL becomes VERTEX_BIT | FRAGMENT_BIT, and an input of 0 gives 0.
VkShaderStageFlags toVkShaderStages(RenderShaderStageFlags stages) {
    VkShaderStageFlags flags = 0;
    if (stages & RenderShaderStageFlag::VERTEX) flags |= VK_SHADER_STAGE_VERTEX_BIT;
    if (stages & RenderShaderStageFlag::GEOMETRY) flags |= VK_SHADER_STAGE_GEOMETRY_BIT;
    if (stages & RenderShaderStageFlag::PIXEL) flags |= VK_SHADER_STAGE_FRAGMENT_BIT;
    if (stages & RenderShaderStageFlag::COMPUTE) flags |= VK_SHADER_STAGE_COMPUTE_BIT;
    if (stages & RenderShaderStageFlag::RAYGEN) flags |= VK_SHADER_STAGE_RAYGEN_BIT_KHR;
    if (stages & RenderShaderStageFlag::ANY_HIT) flags |= VK_SHADER_STAGE_ANY_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::CLOSEST_HIT) flags |= VK_SHADER_STAGE_CLOSEST_HIT_BIT_KHR;
    if (stages & RenderShaderStageFlag::MISS) flags |= VK_SHADER_STAGE_MISS_BIT_KHR;
    if (stages & RenderShaderStageFlag::INTERSECTION) flags |= VK_SHADER_STAGE_INTERSECTION_BIT_KHR;
    if (stages & RenderShaderStageFlag::CALLABLE) flags |= VK_SHADER_STAGE_CALLABLE_BIT_KHR;
    return flags;
}

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice* owner, const RenderPipelineLayoutDesc& desc)
    : device(owner) {
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange& range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVkShaderStages(range.stageFlags), range.offset, range.size});
    }
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; i++) {
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        if (descriptorSetLayouts.back()->vk == VK_NULL_HANDLE) {
            // vk is still null at this point, so createPipelineLayout() drops the object and the
            // set layouts built so far are freed with it.
            return;  // the set layout wrote its line
        }
    }
    // Vulkan numbers sets by their position in this array, so the order of desc.descriptorSetDescs
    // decides which set index a shader sees: entry 0 is set 0.
    std::vector<VkDescriptorSetLayout>& setLayouts = scratchVector<VkDescriptorSetLayout, 20>();
    for (const auto& layout : descriptorSetLayouts) {
        setLayouts.push_back(layout->vk);
    }
    VkPipelineLayoutCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    info.setLayoutCount = uint32_t(setLayouts.size());
    info.pSetLayouts = setLayouts.data();
    info.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    info.pPushConstantRanges = pushConstantRanges.data();
    const VkResult result = vkCreatePipelineLayout(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreatePipelineLayout", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyPipelineLayout(device->vk, vk, nullptr);
    }
    // The set layouts go after the pipeline layout created from them, the reverse of the
    // construction order.
    descriptorSetLayouts.clear();
}

std::unique_ptr<RenderPipelineLayout> VulkanDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
    auto layout = std::make_unique<VulkanPipelineLayout>(this, desc);
    return layout->vk != VK_NULL_HANDLE ? std::move(layout) : nullptr;
}

} // namespace rhi
