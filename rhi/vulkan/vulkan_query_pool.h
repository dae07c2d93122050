#pragma once

#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

// Converts raw timestamp ticks to nanoseconds with a 16.16 fixed-point period.
void convertTimestampsToNanoseconds(uint64_t* values, size_t count, float timestampPeriod);

// Nanoseconds of count queries read as (ticks, availability) pairs; a query that was not
// written is 0.
void timestampsFromResults(const uint64_t* tickAvailabilityPairs, size_t count, float timestampPeriod,
                           uint64_t* nanoseconds);

struct VulkanQueryPool : RenderQueryPool {
    VulkanDevice* device = nullptr;
    std::vector<uint64_t> results;
    VkQueryPool vk = VK_NULL_HANDLE;

    VulkanQueryPool(VulkanDevice* device, uint32_t queryCount);
    ~VulkanQueryPool() override;
    void queryResults() override;
    const uint64_t* getResults() const override;
    uint32_t getCount() const override;
};

} // namespace rhi
