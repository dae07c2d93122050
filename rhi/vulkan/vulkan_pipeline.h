/*
 * Declares the pipeline objects of the Vulkan backend. A shared base carries the device, the
 * pipeline kind and one VkPipeline handle, and the compute, graphics and raytracing types each
 * build on it from their own description. The graphics type adds a render pass, and the raytracing
 * type replaces the program lookup with one of its own beside a map from names to programs.
 */
#pragma once

#include <string>
#include <unordered_map>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

struct VulkanPipeline : RenderPipeline {
    VulkanDevice* device = nullptr;
    RenderPipelineType type = RenderPipelineType::UNKNOWN;
    // Starts null; the base constructor receives no description to build a pipeline from.
    VkPipeline vk = VK_NULL_HANDLE;

    VulkanPipeline(VulkanDevice* device, RenderPipelineType type);
    ~VulkanPipeline() override;
    void setName(const std::string& name) const override;
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

struct VulkanComputePipeline : VulkanPipeline {
    VulkanComputePipeline(VulkanDevice* device, const RenderComputePipelineDesc& desc);
};

struct VulkanGraphicsPipeline : VulkanPipeline {
    VkRenderPass renderPass = VK_NULL_HANDLE;

    VulkanGraphicsPipeline(VulkanDevice* device, const RenderGraphicsPipelineDesc& desc);
    // Runs before ~VulkanPipeline(), so the base fields, device and vk included, are still alive
    // here.
    ~VulkanGraphicsPipeline() override;

    // A render pass compatible with framebuffers of these formats and sample count, loading
    // and storing every attachment; depthFormat VK_FORMAT_UNDEFINED for none. Null on failure.
    static VkRenderPass createRenderPass(VulkanDevice* device, const VkFormat* colorFormats,
                                         uint32_t colorFormatsCount, VkFormat depthFormat,
                                         VkSampleCountFlagBits sampleCount);
};

struct VulkanRaytracingPipeline : VulkanPipeline {
    std::unordered_map<std::string, RenderPipelineProgram> nameProgramMap;
    uint32_t groupCount = 0;
    uint32_t descriptorSetCount = 0;

    VulkanRaytracingPipeline(VulkanDevice* device, const RenderRaytracingPipelineDesc& desc);
    RenderPipelineProgram getProgram(const std::string& name) const override;
};

} // namespace rhi
