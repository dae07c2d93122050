#pragma once

// Helpers shared by the Vulkan backend: error lines, per-thread scratch arrays and the
// translations of the interface's enumerations.

#include <cstdio>
#include <vector>

#include "rhi/render_records.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

// Prints "<call> failed with error code 0x%X.\n" to standard error.
inline void printVulkanError(const char* call, VkResult result) {
    std::fprintf(stderr, "%s failed with error code 0x%X.\n", call, unsigned(result));
}

// Prints "<call> skipped: <reason>.\n": a call that was given no object to work on (or whose
// list or device cannot take it) does nothing else.
inline void printSkipped(const char* call, const char* reason) {
    std::fprintf(stderr, "%s skipped: %s.\n", call, reason);
}

// Prints "<call> refused: <reason>.\n" for a description that Vulkan is not given because
// it would not take it.
void printRefused(const char* call, const char* reasonFormat, ...) __attribute__((format(printf, 2, 3)));

// A per-thread vector that is cleared, never freed, before each use.
template <typename T, int Tag = 0>
std::vector<T>& scratchVector() {
    thread_local std::vector<T> vector;
    vector.clear();
    return vector;
}

constexpr uint32_t VulkanInvalidEnum = 0x7FFFFFFF;

VkImageLayout toVkImageLayout(RenderTextureLayout layout);
VkFilter toVkFilter(RenderFilter filter);
VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode);
VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode);
VkBorderColor toVkBorderColor(RenderBorderColor color);
VkCompareOp toVkCompareOp(RenderComparisonFunction function);
VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type);

} // namespace rhi
