#pragma once

#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;

// Converts raw timestamp ticks to nanoseconds with a 16.16 fixed-point period.
void convertTimestampsToNanoseconds(uint64_t* values, size_t count, float timestampPeriod);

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
