/*
 * Turns an intended usage into required, preferred and unwanted property flags, then orders the
 * device's memory types by how well they match. The resource's type bits and the required flags
 * filter types out, while the other two sets only add to a cost, so a type that misses a wish
 * still qualifies. The functions keep no state and read only the layout passed in, so they work
 * without a device.
 */
#include "rhi/vulkan/memory_type_choice.h"

#include <algorithm>
#include <bit>

namespace rhi {

MemoryTypeRequest memoryTypeRequestFor(MemoryUsage usage) {
    MemoryTypeRequest request;
    switch (usage) {
    case MemoryUsage::GPU_ONLY:
        // Nothing is required here, so a resource still gets memory when no type it allows is
        // device-local.
        request.preferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        request.notPreferredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    case MemoryUsage::UPLOAD:
        // Write-combined system memory is the staging memory of choice; cached memory only
        // slows sequential writes down, and scarce device-local host-visible memory is kept
        // for the resources that need it.
        request.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        request.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        request.notPreferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT | VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case MemoryUsage::READBACK:
        request.requiredFlags = VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        request.preferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        request.notPreferredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
        break;
    case MemoryUsage::GPU_UPLOAD:
        // Both flags are required, so without CPU-visible device memory there is no match, rather
        // than a fallback to system memory.
        request.requiredFlags = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT;
        request.preferredFlags = VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
        request.notPreferredFlags = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
        break;
    case MemoryUsage::UNKNOWN:
    default:
        break;
    }
    return request;
}

uint32_t rankMemoryTypes(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                         const MemoryTypeRequest& request, uint32_t* ranked) {
    constexpr VkMemoryPropertyFlags excluded = VK_MEMORY_PROPERTY_PROTECTED_BIT |
                                               VK_MEMORY_PROPERTY_LAZILY_ALLOCATED_BIT |
                                               VK_MEMORY_PROPERTY_DEVICE_COHERENT_BIT_AMD;
    uint32_t costs[VK_MAX_MEMORY_TYPES] = {};
    uint32_t count = 0;
    // The clamp keeps i below 32, within the shift and the costs array.
    const uint32_t typeCount = std::min<uint32_t>(properties.memoryTypeCount, VK_MAX_MEMORY_TYPES);
    for (uint32_t i = 0; i < typeCount; i++) {
        if ((typeBits & (1u << i)) == 0) {
            continue;
        }
        const VkMemoryPropertyFlags flags = properties.memoryTypes[i].propertyFlags;
        if ((flags & request.requiredFlags) != request.requiredFlags || (flags & excluded) != 0) {
            continue;
        }
        // One point for each preferred flag missing and each unwanted flag present. For UPLOAD, a
        // host-visible coherent type costs 0, the same with the cached bit 1, and with the
        // device-local bit as well 2.
        costs[i] = uint32_t(std::popcount(request.preferredFlags & ~flags)) +
                   uint32_t(std::popcount(request.notPreferredFlags & flags));
        ranked[count++] = i;
    }
    // Stable: equal costs keep the order of the type list.
    std::stable_sort(ranked, ranked + count, [&](uint32_t a, uint32_t b) { return costs[a] < costs[b]; });
    return count;
}

int chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits, MemoryUsage usage) {
    uint32_t ranked[VK_MAX_MEMORY_TYPES];
    const uint32_t count = rankMemoryTypes(properties, typeBits, memoryTypeRequestFor(usage), ranked);
    return count > 0 ? int(ranked[0]) : -1;
}

} // namespace rhi
