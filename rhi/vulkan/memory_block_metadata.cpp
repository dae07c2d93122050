#include "rhi/vulkan/memory_block_metadata.h"

#include <iterator>

namespace rhi {

static uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment > 1 ? (value + alignment - 1) & ~(alignment - 1) : value;
}

// Ranges tried in size order before the search jumps to ranges that fit whatever their start:
// with mixed alignments a few near misses are normal, a long run of them is not.
static constexpr int NearFitTries = 8;

MemoryBlockMetadata::MemoryBlockMetadata(uint64_t size, bool linear) : blockSize(size), linear(linear) {
    if (!linear && size > 0) {
        freeBySize.emplace(size, 0);
    }
}

bool MemoryBlockMetadata::allocate(uint64_t size, uint64_t alignment, uint64_t& offset) {
    if (size == 0 || size > blockSize) {
        return false;
    }
    if (linear) {
        const uint64_t top = allocations.empty() ? 0 : std::prev(allocations.end())->first +
                                                           std::prev(allocations.end())->second;
        const uint64_t start = alignUp(top, alignment);
        if (start < top || start > blockSize || blockSize - start < size) {
            return false;
        }
        allocations.emplace(start, size);
        used += size;
        offset = start;
        return true;
    }
    // Best fit: the smallest ranges of at least size bytes first. A range of size + alignment
    // - 1 bytes or more fits at any start, so after a few misaligned near fits the search
    // continues from there and never walks the whole list.
    auto candidate = freeBySize.lower_bound({size, 0});
    for (int tries = 0; candidate != freeBySize.end() && tries < NearFitTries; ++candidate, ++tries) {
        if (takeFrom(candidate, size, alignment, offset)) {
            return true;
        }
    }
    if (alignment <= 1 || candidate == freeBySize.end()) {
        return false;
    }
    candidate = freeBySize.lower_bound({size + alignment - 1, 0});
    return candidate != freeBySize.end() && takeFrom(candidate, size, alignment, offset);
}

bool MemoryBlockMetadata::takeFrom(FreeRanges::iterator range, uint64_t size, uint64_t alignment, uint64_t& offset) {
    const uint64_t rangeStart = range->second;
    const uint64_t rangeEnd = range->second + range->first;
    const uint64_t start = alignUp(rangeStart, alignment);
    if (start >= rangeEnd || rangeEnd - start < size) {
        return false;
    }
    FreeRanges::node_type spare = freeBySize.extract(range);
    if (start + size < rangeEnd) {
        addFreeRange(start + size, rangeEnd - (start + size), spare);
    }
    if (start > rangeStart) {
        addFreeRange(rangeStart, start - rangeStart, spare);
    }
    allocations.emplace(start, size);
    used += size;
    offset = start;
    return true;
}

void MemoryBlockMetadata::free(uint64_t offset) {
    auto it = allocations.find(offset);
    if (it == allocations.end()) {
        return;
    }
    const uint64_t end = offset + it->second;
    used -= it->second;
    if (linear) {
        allocations.erase(it);
        return;
    }
    // The gaps on either side of the allocation, whose ends the neighbours give, become one
    // range with it.
    const uint64_t gapStart = it == allocations.begin() ? 0 : std::prev(it)->first + std::prev(it)->second;
    const auto next = std::next(it);
    const uint64_t gapEnd = next == allocations.end() ? blockSize : next->first;
    allocations.erase(it);
    FreeRanges::node_type spare;
    if (gapEnd > end) {
        spare = freeBySize.extract({gapEnd - end, end});
    }
    if (offset > gapStart) {
        freeBySize.erase({offset - gapStart, gapStart});
    }
    addFreeRange(gapStart, gapEnd - gapStart, spare);
}

void MemoryBlockMetadata::addFreeRange(uint64_t offset, uint64_t size, FreeRanges::node_type& spare) {
    if (spare.empty()) {
        freeBySize.emplace(size, offset);
        return;
    }
    spare.value() = {size, offset};
    freeBySize.insert(std::move(spare));
}

} // namespace rhi
