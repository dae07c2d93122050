#pragma once

// Choice of a Vulkan memory type for an allocation, from what the allocation is used for.

#include <cstdint>

#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

// How the CPU reaches an allocation; mirrors the heap types of the interface.
enum class MemoryUsage : uint32_t {
    UNKNOWN = 0,      // no wishes: any type the resource allows
    GPU_ONLY = 1,     // device-local preferred, no CPU access
    UPLOAD = 2,       // CPU writes sequentially, GPU reads (staging)
    READBACK = 3,     // GPU writes, CPU reads at random
    GPU_UPLOAD = 4,   // device-local memory that the CPU can write
};

struct MemoryTypeRequest {
    VkMemoryPropertyFlags requiredFlags = 0;
    VkMemoryPropertyFlags preferredFlags = 0;
    VkMemoryPropertyFlags notPreferredFlags = 0;
};

MemoryTypeRequest memoryTypeRequestFor(MemoryUsage usage);

// Memory types ordered from best to worst for the request, written to ranked (at most
// VK_MAX_MEMORY_TYPES entries); returns how many types qualify. Types outside typeBits, types
// missing a required flag and protected or lazily allocated types never qualify.
uint32_t rankMemoryTypes(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits,
                         const MemoryTypeRequest& request, uint32_t* ranked);

// The best memory type, or -1 when none qualifies.
int chooseMemoryType(const VkPhysicalDeviceMemoryProperties& properties, uint32_t typeBits, MemoryUsage usage);

} // namespace rhi
