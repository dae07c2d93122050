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
    uint32_t freeRangeCount() const { return uint32_t(freeBySize.size()); }
    bool empty() const { return allocations.empty(); }

private:
    using FreeRanges = std::set<std::pair<uint64_t, uint64_t>>;  // (size, offset)

    bool takeFrom(FreeRanges::iterator range, uint64_t size, uint64_t alignment, uint64_t& offset);
    // Adds a free range, in the tree node of a range just taken out when there is one.
    void addFreeRange(uint64_t offset, uint64_t size, FreeRanges::node_type& spare);

    uint64_t blockSize;
    bool linear;
    uint64_t used = 0;
    std::map<uint64_t, uint64_t> allocations;  // offset -> size
    // The gaps between the allocations of a general block, ordered by size, so that a request
    // finds the smallest fitting gap without walking the others; its neighbours in
    // allocations tell a freed range which gaps it joins.
    FreeRanges freeBySize;
};

} // namespace rhi
