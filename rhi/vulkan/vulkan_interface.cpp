/*
 * Brings up the Vulkan instance and creates devices from it. The constructor loads the Vulkan
 * library, checks the required extensions, creates the instance, loads its entry points and then
 * collects the device names; each step depends on the ones before it. A failure up to instance
 * creation leaves the instance null, which createVulkanInterface turns into a null result. The
 * debug callback is state shared by the whole process.
 */
#include "rhi/vulkan/vulkan_interface.h"

#include <cstdio>

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_debug_messages.h"
#include "rhi/vulkan/vulkan_device.h"

namespace rhi {

namespace {

VulkanDebugMessageCallback debugCallback = nullptr;
void* debugUserData = nullptr;

VKAPI_ATTR VkBool32 VKAPI_CALL forwardDebugMessage(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                   VkDebugUtilsMessageTypeFlagsEXT types,
                                                   const VkDebugUtilsMessengerCallbackDataEXT* data, void*) {
    VulkanDebugSeverity level = VulkanDebugSeverity::VERBOSE;
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        level = VulkanDebugSeverity::ERROR;
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT) {
        level = VulkanDebugSeverity::WARNING;
    } else if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_INFO_BIT_EXT) {
        level = VulkanDebugSeverity::INFO;
    }
    // The local copy makes the null test and the call use the same pointer, even if the callback
    // is replaced in between.
    VulkanDebugMessageCallback callback = debugCallback;
    if (callback != nullptr) {
        callback(level, (types & VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT) != 0, data != nullptr && data->pMessage != nullptr ? data->pMessage : "", debugUserData);
    }
    // VK_FALSE lets the Vulkan call that raised the message carry on; VK_TRUE would ask for it to
    // be aborted.
    return VK_FALSE;
}

// Used twice with the same contents: chained to instance creation and for the lasting messenger.
// Only warnings and errors are requested, so the info and verbose levels need extra severity bits
// here before they can arrive.
VkDebugUtilsMessengerCreateInfoEXT debugMessengerInfo() {
    VkDebugUtilsMessengerCreateInfoEXT info = {};
    info.sType = VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT;
    info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT |
                           VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT;
    info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT | VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                       VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    info.pfnUserCallback = forwardDebugMessage;
    return info;
}

} // namespace

// Set the callback before creating an interface: the constructor makes a messenger only if one is
// present then. With a messenger in place, a later call redirects its messages, and null silences
// them.
void setVulkanDebugMessageCallback(VulkanDebugMessageCallback callback, void* userData) {
    debugUserData = userData;
    debugCallback = callback;
}

// The set is built on the first call and lives until the program ends, so the constructor can pass
// pointers to its strings to Vulkan without copying them.
const std::unordered_set<std::string>& vulkanRequiredInstanceExtensions() {
    static const std::unordered_set<std::string> names = {VK_KHR_SURFACE_EXTENSION_NAME, "VK_KHR_xlib_surface"};
    return names;
}

const std::unordered_set<std::string>& vulkanOptionalInstanceExtensions() {
    static const std::unordered_set<std::string> names;
    return names;
}

const std::unordered_set<std::string>& vulkanRequiredDeviceExtensions() {
    static const std::unordered_set<std::string> names = {VK_KHR_SWAPCHAIN_EXTENSION_NAME};
    return names;
}

const std::unordered_set<std::string>& vulkanOptionalDeviceExtensions() {
    static const std::unordered_set<std::string> names = {
        "VK_EXT_descriptor_indexing", "VK_EXT_scalar_block_layout", "VK_EXT_robustness2",
        "VK_KHR_buffer_device_address", "VK_KHR_sampler_mirror_clamp_to_edge", "VK_KHR_acceleration_structure",
        "VK_KHR_ray_tracing_pipeline", "VK_KHR_pipeline_library", "VK_KHR_deferred_host_operations",
        "VK_EXT_sample_locations", "VK_EXT_load_store_op_none", "VK_KHR_present_id", "VK_KHR_present_wait",
        "VK_GOOGLE_display_timing", "VK_KHR_portability_subset",
    };
    return names;
}

VulkanInterface::VulkanInterface() {
    appInfo = {};
    appInfo.sType = VK_STRUCTURE_TYPE_APPLICATION_INFO;
    appInfo.pApplicationName = "rhi";
    appInfo.applicationVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.pEngineName = "rhi";
    appInfo.engineVersion = VK_MAKE_VERSION(1, 0, 0);
    appInfo.apiVersion = VK_API_VERSION_1_2;

    // Vulkan functions are pointers that volk fills in; calling one before this succeeds would
    // jump through null.
    VkResult result = volkInitialize();
    if (result != VK_SUCCESS) {
        // The constant printed is -3, which appears as 0xFFFFFFFD once converted to unsigned.
        std::fprintf(stderr, "volkInitialize failed with error code 0x%X.\n", unsigned(VK_ERROR_INITIALIZATION_FAILED));
        return;
    }

    // The first call returns only the count, which sizes the array for the second call to fill.
    uint32_t extensionCount = 0;
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, nullptr);
    std::vector<VkExtensionProperties> available(extensionCount);
    vkEnumerateInstanceExtensionProperties(nullptr, &extensionCount, available.data());

    // Starts as a copy of the required names and loses each one found, so what remains is missing:
    // if only VK_KHR_surface is available, VK_KHR_xlib_surface is left and creation stops.
    std::unordered_set<std::string> missing = vulkanRequiredInstanceExtensions();
    std::vector<std::string> optional;
    bool debugUtilsAvailable = false;
    for (const VkExtensionProperties& extension : available) {
        missing.erase(extension.extensionName);
        if (vulkanOptionalInstanceExtensions().count(extension.extensionName) != 0) {
            optional.emplace_back(extension.extensionName);
        }
        if (std::string(extension.extensionName) == VK_EXT_DEBUG_UTILS_EXTENSION_NAME) {
            debugUtilsAvailable = true;
        }
    }
    if (!missing.empty()) {
        for (const std::string& name : missing) {
            std::fprintf(stderr, "Missing required extension: %s.\n", name.c_str());
        }
        std::fprintf(stderr, "Unable to create instance. Required extensions are missing.\n");
        return;
    }

    // Holds bare pointers into the static set and into optional, so neither may change before
    // vkCreateInstance has returned.
    std::vector<const char*> names;
    for (const std::string& name : vulkanRequiredInstanceExtensions()) {
        names.push_back(name.c_str());
    }
    for (const std::string& name : optional) {
        names.push_back(name.c_str());
    }
    const bool useDebugMessenger = debugCallback != nullptr && debugUtilsAvailable;
    if (useDebugMessenger) {
        names.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }

    VkInstanceCreateInfo createInfo = {};

    createInfo.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    createInfo.pApplicationInfo = &appInfo;
    createInfo.enabledExtensionCount = uint32_t(names.size());
    createInfo.ppEnabledExtensionNames = names.data();
    VkDebugUtilsMessengerCreateInfoEXT messengerInfo = debugMessengerInfo();
    if (useDebugMessenger) {
        // A messenger can exist only while the instance does; chaining its record here also covers
        // messages raised during instance creation and destruction.
        createInfo.pNext = &messengerInfo;
    }
    result = vkCreateInstance(&createInfo, nullptr, &instance);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateInstance", result);
        instance = VK_NULL_HANDLE;
        return;
    }

    // Loads the instance-level entry points, so it has to come before the messenger and physical
    // device calls below.
    volkLoadInstance(instance);
    capabilities.shaderFormat = RenderShaderFormat::SPIRV;
    if (useDebugMessenger) {
        vkCreateDebugUtilsMessengerEXT(instance, &messengerInfo, nullptr, &debugMessenger);
    }

    // Finding no device is not a failure: the name list stays empty and the interface is still
    // usable.
    uint32_t deviceCount = 0;
    vkEnumeratePhysicalDevices(instance, &deviceCount, nullptr);
    std::vector<VkPhysicalDevice> devices(deviceCount);
    vkEnumeratePhysicalDevices(instance, &deviceCount, devices.data());
    for (VkPhysicalDevice device : devices) {
        VkPhysicalDeviceProperties properties;
        vkGetPhysicalDeviceProperties(device, &properties);
        // The core device types run from 0 (other) to 4 (CPU); a device reporting a higher value
        // is left out of the names.
        if (uint32_t(properties.deviceType) <= uint32_t(VK_PHYSICAL_DEVICE_TYPE_CPU)) {
            deviceNames.emplace_back(properties.deviceName);
        }
    }
}

// The messenger is a child of the instance and must go first. The null tests cover a constructor
// that returned early.
VulkanInterface::~VulkanInterface() {
    if (debugMessenger != VK_NULL_HANDLE) {
        vkDestroyDebugUtilsMessengerEXT(instance, debugMessenger, nullptr);
    }
    if (instance != VK_NULL_HANDLE) {
        vkDestroyInstance(instance, nullptr);
    }
}

// The device is given a plain pointer to this interface and is created from its instance, so it
// must be destroyed before the interface is.
std::unique_ptr<RenderDevice> VulkanInterface::createDevice(const std::string& preferredDeviceName) {
    auto device = std::make_unique<VulkanDevice>(this, preferredDeviceName);
    if (device->vk == VK_NULL_HANDLE) {
        return nullptr;
    }
    return device;
}

const std::vector<std::string>& VulkanInterface::getDeviceNames() const {
    return deviceNames;
}

const RenderInterfaceCapabilities& VulkanInterface::getCapabilities() const {
    return capabilities;
}

std::unique_ptr<RenderInterface> createVulkanInterface() {
    auto created = std::make_unique<VulkanInterface>();
    if (created->instance == VK_NULL_HANDLE) {
        return nullptr;
    }
    return created;
}

} // namespace rhi
