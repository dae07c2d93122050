/*
 * Wraps shader code in a VkShaderModule and keeps the entry point name and format beside it.
 * createShader() returns null when the module could not be created.
 */
#include "rhi/vulkan/vulkan_shader.h"

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"

namespace rhi {

VulkanShader::VulkanShader(VulkanDevice* owner, const void* data, uint64_t size, const char* entryPoint,
                           RenderShaderFormat shaderFormat)
    : entryPointName(entryPoint != nullptr ? entryPoint : ""), device(owner), format(shaderFormat) {
    VkShaderModuleCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan counts codeSize in bytes and requires a multiple of 4, with data aligned for
    // uint32_t. The code is read during the create call, so the caller may free data afterwards.
    info.codeSize = size;
    info.pCode = static_cast<const uint32_t*>(data);
    const VkResult result = vkCreateShaderModule(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateShaderModule", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanShader::~VulkanShader() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyShaderModule(device->vk, vk, nullptr);
    }
}

void VulkanShader::setName(const std::string&) {}

std::unique_ptr<RenderShader> VulkanDevice::createShader(const void* data, uint64_t size, const char* entryPointName,
                                                         RenderShaderFormat format) {
    auto shader = std::make_unique<VulkanShader>(this, data, size, entryPointName, format);
    return shader->vk != VK_NULL_HANDLE ? std::move(shader) : nullptr;
}

} // namespace rhi
