/*
 * Declares the shader object, which carries a shader module together with its format and entry
 * point.
 */
#pragma once

#include <string>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

struct VulkanShader : RenderShader {
    VkShaderModule vk = VK_NULL_HANDLE;
    // An owned copy, so the caller's entry point string need not outlive the constructor.
    std::string entryPointName;
    VulkanDevice* device = nullptr;
    RenderShaderFormat format = RenderShaderFormat::UNKNOWN;

    VulkanShader(VulkanDevice* device, const void* data, uint64_t size, const char* entryPointName,
                 RenderShaderFormat format);
    ~VulkanShader() override;
    void setName(const std::string& name) override;
};

} // namespace rhi
