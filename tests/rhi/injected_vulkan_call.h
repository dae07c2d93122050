#pragma once

// Replaces one Vulkan entry point (a volk function pointer) for a scope, so that a test can
// make the driver fail a call; the real entry point comes back when the scope ends.

#include <string>
#include <type_traits>

namespace rhi_test {

template <typename Function>
class InjectedVulkanCall {
public:
    InjectedVulkanCall(Function& entryPoint, std::type_identity_t<Function> replacement)
        : entryPoint(entryPoint), real(entryPoint) {
        entryPoint = replacement;
    }
    ~InjectedVulkanCall() { entryPoint = real; }
    InjectedVulkanCall(const InjectedVulkanCall&) = delete;
    InjectedVulkanCall& operator=(const InjectedVulkanCall&) = delete;

private:
    Function& entryPoint;
    Function real;
};

inline size_t lineCount(const std::string& text) {
    size_t lines = 0;
    for (char c : text) {
        lines += c == '\n';
    }
    return lines;
}

} // namespace rhi_test
