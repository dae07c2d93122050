#pragma once

// Book-keeping of the ranges taken inside one block of device memory.

#include <cstdint>
#include <map>
#include <set>
#include <utility>

namespace rhi {

class MemoryBlockMetadata {
public:
    // linear: allocations are stacked at the end of the used range, and the range shrinks as
    // the top allocations are freed; otherwise the smallest free range that fits is taken.
    MemoryBlockMetadata(uint64_t size, bool linear);

    // Places size bytes at an offset that is a multiple of alignment (a power of two).
    bool allocate(uint64_t size, uint64_t alignment, uint64_t& offset);
    // Frees the allocation that starts at offset.
    void free(uint64_t offset);

    uint64_t size() const { return blockSize; }
    uint64_t usedBytes() const { return used; }
    uint32_t allocationCount() const { return uint32_t(allocations.size()); }
    uint32_t freeRangeCount() const { return uint32_t(freeRanges.size()); }
    bool empty() const { return allocations.empty(); }

private:
    void addFreeRange(uint64_t offset, uint64_t size);
    void eraseFreeRange(std::map<uint64_t, uint64_t>::iterator range);
    bool takeFrom(uint64_t rangeOffset, uint64_t size, uint64_t alignment, uint64_t& offset);

    uint64_t blockSize;
    bool linear;
    uint64_t used = 0;
    std::map<uint64_t, uint64_t> allocations;  // offset -> size
    // Free ranges of general blocks, twice: by offset to merge neighbours, and by (size,
    // offset) so that a request finds the smallest fitting range without walking the rest.
    std::map<uint64_t, uint64_t> freeRanges;
    std::set<std::pair<uint64_t, uint64_t>> freeBySize;
};

} // namespace rhi
