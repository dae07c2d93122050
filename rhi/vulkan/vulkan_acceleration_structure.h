#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

struct VulkanAccelerationStructure : RenderAccelerationStructure {
    VkAccelerationStructureKHR vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    RenderAccelerationStructureType type = RenderAccelerationStructureType::UNKNOWN;

    VulkanAccelerationStructure(VulkanDevice* device, const RenderAccelerationStructureDesc& desc);
    ~VulkanAccelerationStructure() override;
};

// Rounds an acceleration-structure or binding-table size up to a multiple of 256 bytes.
inline uint64_t roundUpTo256(uint64_t size) {
    return (size + 255) & ~uint64_t(255);
}

// Shader binding table layout for the given group sizes, handle size and alignments; fills the
// group regions and returns the table's size in bytes (rounded up to 256).
uint64_t layoutShaderBindingTable(RenderShaderBindingGroupsInfo& groupsInfo, const RenderShaderBindingGroups& groups,
                                  uint32_t handleSize, uint32_t handleAlignment, uint32_t baseAlignment);

} // namespace rhi
