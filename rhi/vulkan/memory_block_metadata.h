#pragma once

// Book-keeping of the ranges taken inside one block of device memory.

#include <cstdint>
#include <map>

namespace rhi {

class MemoryBlockMetadata {
public:
    // linear: allocations are stacked at the end of the used range, and the range shrinks as
    // the top allocations are freed; otherwise free ranges are reused first-fit.
    MemoryBlockMetadata(uint64_t size, bool linear);

    // Places size bytes at an offset that is a multiple of alignment (a power of two).
    bool allocate(uint64_t size, uint64_t alignment, uint64_t& offset);
    // Frees the allocation that starts at offset.
    void free(uint64_t offset);

    uint64_t size() const { return blockSize; }
    uint64_t usedBytes() const { return used; }
    uint32_t allocationCount() const { return uint32_t(allocations.size()); }
    bool empty() const { return allocations.empty(); }

private:
    void addFreeRange(uint64_t offset, uint64_t size);

    uint64_t blockSize;
    bool linear;
    uint64_t used = 0;
    std::map<uint64_t, uint64_t> allocations;  // offset -> size
    std::map<uint64_t, uint64_t> freeRanges;   // offset -> size (general blocks only)
};

} // namespace rhi
