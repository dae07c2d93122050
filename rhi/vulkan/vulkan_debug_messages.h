#pragma once

// A hook for the messages of Vulkan layers (the validation layer in particular). When a
// callback is set before the interface is made and the instance offers debug utilities,
// the interface enables them and forwards every message to the callback.

namespace rhi {

enum class VulkanDebugSeverity { VERBOSE, INFO, WARNING, ERROR };

// validation: the message is about a use of the API (not a general or performance notice).
using VulkanDebugMessageCallback = void (*)(VulkanDebugSeverity severity, bool validation, const char* message,
                                           void* userData);

void setVulkanDebugMessageCallback(VulkanDebugMessageCallback callback, void* userData);

} // namespace rhi
