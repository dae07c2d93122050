#include "rhi/d3d12/descriptor_run_allocator.h"

namespace rhi {

DescriptorRunAllocator::DescriptorRunAllocator(uint32_t descriptorCount)
    : heapSize(descriptorCount), runs(descriptorCount, false) {}

uint32_t DescriptorRunAllocator::allocate(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    uint64_t offset = 0;
    return runs.allocate(count, 1, offset) ? uint32_t(offset) : Invalid;
}

void DescriptorRunAllocator::free(uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex);
    runs.free(offset);
}

uint32_t DescriptorRunAllocator::freeCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return uint32_t(runs.size() - runs.usedBytes());
}

uint32_t DescriptorRunAllocator::freeRunCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return runs.freeRangeCount();
}

} // namespace rhi
