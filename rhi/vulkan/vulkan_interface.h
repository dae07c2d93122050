/*
 * Declares the Vulkan side of RenderInterface: an object that holds a VkInstance with its debug
 * messenger, reports device names and capabilities and creates devices, next to accessors for the
 * extension name sets.
 */
#pragma once

#include <string>
#include <unordered_set>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

// Extension name sets of the backend.
const std::unordered_set<std::string>& vulkanRequiredInstanceExtensions();
const std::unordered_set<std::string>& vulkanOptionalInstanceExtensions();
const std::unordered_set<std::string>& vulkanRequiredDeviceExtensions();
const std::unordered_set<std::string>& vulkanOptionalDeviceExtensions();

struct VulkanInterface : RenderInterface {
    VkInstance instance = VK_NULL_HANDLE;
    VkApplicationInfo appInfo = {};
    RenderInterfaceCapabilities capabilities;
    std::vector<std::string> deviceNames;
    VkDebugUtilsMessengerEXT debugMessenger = VK_NULL_HANDLE;

    VulkanInterface();
    ~VulkanInterface() override;
    // Ownership of the created device passes to the caller through the returned unique_ptr.
    std::unique_ptr<RenderDevice> createDevice(const std::string& preferredDeviceName) override;
    const std::vector<std::string>& getDeviceNames() const override;
    const RenderInterfaceCapabilities& getCapabilities() const override;
};

} // namespace rhi
