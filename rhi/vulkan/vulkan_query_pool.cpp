/*
 * Reads GPU timestamps and hands them out in nanoseconds. queryResults() fetches ticks with an
 * availability word for each query, zeroes the unavailable ones and converts the rest into
 * results, which getResults() and getCount() expose. Those two never contact the GPU, so
 * queryResults() must run first for fresh values.
 */
#include "rhi/vulkan/vulkan_query_pool.h"

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"

namespace rhi {

void convertTimestampsToNanoseconds(uint64_t* values, size_t count, float timestampPeriod) {
    // A period of 2.5 ns gives a factor of 163840, so 1000 ticks become 163840000 >> 16 = 2500 ns.
    // Fractions of the period below 1/65536 ns are dropped.
    const uint64_t factor = uint64_t(double(timestampPeriod) * 65536.0);
    for (size_t i = 0; i < count; i++) {
        // The product needs 128 bits: with that same factor, 64 bits would overflow from about
        // 1.1e14 ticks.
        const unsigned __int128 product = (unsigned __int128)values[i] * factor;
        values[i] = uint64_t(product >> 16);
    }
}

void timestampsFromResults(const uint64_t* tickAvailabilityPairs, size_t count, float timestampPeriod,
                           uint64_t* nanoseconds) {
    for (size_t i = 0; i < count; i++) {
        // Pairs (1000, 1) and (77, 0) give 1000 and 0. Zero stays zero through the conversion, so
        // it still marks an unwritten query afterwards.
        nanoseconds[i] = tickAvailabilityPairs[2 * i + 1] != 0 ? tickAvailabilityPairs[2 * i] : 0;
    }
    convertTimestampsToNanoseconds(nanoseconds, count, timestampPeriod);
}

VulkanQueryPool::VulkanQueryPool(VulkanDevice* owner, uint32_t queryCount) : device(owner) {
    VkQueryPoolCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_QUERY_POOL_CREATE_INFO;
    info.queryType = VK_QUERY_TYPE_TIMESTAMP;
    info.queryCount = queryCount;
    const VkResult result = vkCreateQueryPool(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateQueryPool", result);
        vk = VK_NULL_HANDLE;
        return;
    }
    results.assign(queryCount, 0);
}

VulkanQueryPool::~VulkanQueryPool() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyQueryPool(device->vk, vk, nullptr);
    }
}

void VulkanQueryPool::queryResults() {
    // Also covers a pool whose creation failed, since results is sized only after success.
    if (results.empty()) {
        return;
    }
    // Each value comes with its availability, so that queries a frame did not write (not
    // ready) read 0 while the others are converted; every result is in nanoseconds.
    std::vector<uint64_t>& pairs = scratchVector<uint64_t, 12>();
    pairs.resize(results.size() * 2);
    const VkResult result =
        vkGetQueryPoolResults(device->vk, vk, 0, uint32_t(results.size()), pairs.size() * sizeof(uint64_t),
                              pairs.data(), 2 * sizeof(uint64_t),
                              VK_QUERY_RESULT_64_BIT | VK_QUERY_RESULT_WITH_AVAILABILITY_BIT);
    // VK_NOT_READY only means that some queries are unavailable, which the pairs already tell. No
    // wait flag is passed, so the call does not block for them. On a real error the previous
    // results stay untouched.
    if (result != VK_SUCCESS && result != VK_NOT_READY) {
        printVulkanError("vkGetQueryPoolResults", result);
        return;
    }
    timestampsFromResults(pairs.data(), results.size(), device->limits().timestampPeriod, results.data());
}

const uint64_t* VulkanQueryPool::getResults() const {
    return results.data();
}

uint32_t VulkanQueryPool::getCount() const {
    return uint32_t(results.size());
}

std::unique_ptr<RenderQueryPool> VulkanDevice::createQueryPool(uint32_t queryCount) {
    auto pool = std::make_unique<VulkanQueryPool>(this, queryCount);
    return pool->vk != VK_NULL_HANDLE ? std::move(pool) : nullptr;
}

} // namespace rhi
