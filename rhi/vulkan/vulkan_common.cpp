/*
 * Turns the interface's enumerations into Vulkan's and prints the line for a description that
 * Vulkan is not given. The translations are pure functions without shared state. A value with no
 * counterpart yields VulkanInvalidEnum rather than a plausible default, so a new enumerator needs
 * its own case here.
 */
#include "rhi/vulkan/vulkan_common.h"

#include <cstdarg>

namespace rhi {

void printRefused(const char* call, const char* reasonFormat, ...) {
    // A longer reason is cut to 255 characters, as vsnprintf keeps the last byte for the
    // terminator; the rest of the line is still printed.
    char reason[256];
    va_list arguments;
    va_start(arguments, reasonFormat);
    std::vsnprintf(reason, sizeof(reason), reasonFormat, arguments);
    va_end(arguments);
    // One write, so that lines of several threads do not interleave.
    std::fprintf(stderr, "%s refused: %s.\n", call, reason);
}

VkImageLayout toVkImageLayout(RenderTextureLayout layout) {
    switch (layout) {
    // As the old layout of a transition, UNDEFINED lets the driver discard the image's contents.
    case RenderTextureLayout::UNKNOWN: return VK_IMAGE_LAYOUT_UNDEFINED;
    case RenderTextureLayout::GENERAL: return VK_IMAGE_LAYOUT_GENERAL;
    case RenderTextureLayout::SHADER_READ: return VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    case RenderTextureLayout::COLOR_WRITE: return VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_WRITE: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    case RenderTextureLayout::DEPTH_READ: return VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL;
    // Vulkan has no layouts of its own for resolves: vkCmdResolveImage takes the transfer layouts,
    // so copy and resolve share them.
    case RenderTextureLayout::COPY_SOURCE:
    case RenderTextureLayout::RESOLVE_SOURCE: return VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    case RenderTextureLayout::COPY_DEST:
    case RenderTextureLayout::RESOLVE_DEST: return VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
    case RenderTextureLayout::PRESENT: return VK_IMAGE_LAYOUT_PRESENT_SRC_KHR;
    default: return VkImageLayout(VulkanInvalidEnum);
    }
}

VkFilter toVkFilter(RenderFilter filter) {
    switch (filter) {
    case RenderFilter::NEAREST: return VK_FILTER_NEAREST;
    case RenderFilter::LINEAR: return VK_FILTER_LINEAR;
    default: return VkFilter(VulkanInvalidEnum);
    }
}

VkSamplerMipmapMode toVkMipmapMode(RenderMipmapMode mode) {
    switch (mode) {
    case RenderMipmapMode::NEAREST: return VK_SAMPLER_MIPMAP_MODE_NEAREST;
    case RenderMipmapMode::LINEAR: return VK_SAMPLER_MIPMAP_MODE_LINEAR;
    default: return VkSamplerMipmapMode(VulkanInvalidEnum);
    }
}

VkSamplerAddressMode toVkAddressMode(RenderTextureAddressMode mode) {
    switch (mode) {
    case RenderTextureAddressMode::WRAP: return VK_SAMPLER_ADDRESS_MODE_REPEAT;
    case RenderTextureAddressMode::MIRROR: return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
    case RenderTextureAddressMode::CLAMP: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    case RenderTextureAddressMode::BORDER: return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    // This mode depends on an extension or feature of its own, which VulkanDevice reports as
    // capabilities.samplerMirrorClampToEdge.
    case RenderTextureAddressMode::MIRROR_ONCE: return VK_SAMPLER_ADDRESS_MODE_MIRROR_CLAMP_TO_EDGE;
    default: return VkSamplerAddressMode(VulkanInvalidEnum);
    }
}

VkBorderColor toVkBorderColor(RenderBorderColor color) {
    switch (color) {
    // The FLOAT variants suit formats that are not integer ones; integer formats would need the
    // INT border colours.
    case RenderBorderColor::TRANSPARENT_BLACK: return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    case RenderBorderColor::OPAQUE_BLACK: return VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK;
    case RenderBorderColor::OPAQUE_WHITE: return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    default: return VkBorderColor(VulkanInvalidEnum);
    }
}

VkCompareOp toVkCompareOp(RenderComparisonFunction function) {
    const uint32_t value = uint32_t(function);
    // Relies on the interface listing the comparisons in Vulkan's order but starting from 1: 1
    // becomes 0 (VK_COMPARE_OP_NEVER) and 8 becomes 7 (VK_COMPARE_OP_ALWAYS). The range test comes
    // first so that 0 does not wrap around to 0xFFFFFFFF.
    return value >= 1 && value <= 8 ? VkCompareOp(value - 1) : VkCompareOp(VulkanInvalidEnum);
}

VkDescriptorType toVkDescriptorType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    case RenderDescriptorRangeType::FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
    case RenderDescriptorRangeType::TEXTURE: return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE: return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    case RenderDescriptorRangeType::SAMPLER: return VK_DESCRIPTOR_TYPE_SAMPLER;
    // Vulkan has one storage buffer type for read-only and writable access alike, so these four
    // kinds cannot be told apart from the result.
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
    case RenderDescriptorRangeType::ACCELERATION_STRUCTURE: return VK_DESCRIPTOR_TYPE_ACCELERATION_STRUCTURE_KHR;
    default: return VkDescriptorType(VulkanInvalidEnum);
    }
}

} // namespace rhi
