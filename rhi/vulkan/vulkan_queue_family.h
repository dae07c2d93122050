#pragma once

// Choice of the queue families for the three kinds of command lists.

#include <cstdint>
#include <vector>

#include "rhi/render_records.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanQueueFamilyChoice {
    uint32_t indices[3] = {0, 0, 0};  // DIRECT, COMPUTE, COPY
    std::vector<bool> used;           // per family: chosen for a type

    uint32_t familyFor(RenderCommandListType type) const;
};

// Chooses, for DIRECT (graphics, compute, transfer), then COMPUTE (compute, transfer), then
// COPY (transfer), the most specialised family with all required flags; among equally
// specialised families one with more queues wins, or one not yet chosen over a chosen one.
VulkanQueueFamilyChoice pickQueueFamilies(const std::vector<VkQueueFamilyProperties>& families);

} // namespace rhi
