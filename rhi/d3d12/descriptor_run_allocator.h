#pragma once

// Hands out contiguous runs of one descriptor heap: the smallest free run that fits, freed
// runs merged with their free neighbours. Thread-safe.

#include <cstdint>
#include <mutex>

#include "rhi/vulkan/memory_block_metadata.h"

namespace rhi {

class DescriptorRunAllocator {
public:
    static constexpr uint32_t Invalid = 0xFFFFFFFFu;

    explicit DescriptorRunAllocator(uint32_t descriptorCount);

    // The first index of a run of count descriptors, or Invalid when no free run is that long
    // (or count is 0).
    uint32_t allocate(uint32_t count);
    // Returns the run that allocate gave at offset.
    void free(uint32_t offset);

    uint32_t size() const { return heapSize; }
    uint32_t freeCount() const;
    uint32_t freeRunCount() const;

private:
    uint32_t heapSize;
    mutable std::mutex mutex;
    MemoryBlockMetadata runs;
};

} // namespace rhi
