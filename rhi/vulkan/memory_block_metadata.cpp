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
        addFreeRange(0, size);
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
        if (takeFrom(candidate->second, size, alignment, offset)) {
            return true;
        }
    }
    if (alignment <= 1 || candidate == freeBySize.end()) {
        return false;
    }
    candidate = freeBySize.lower_bound({size + alignment - 1, 0});
    return candidate != freeBySize.end() && takeFrom(candidate->second, size, alignment, offset);
}

bool MemoryBlockMetadata::takeFrom(uint64_t rangeOffset, uint64_t size, uint64_t alignment, uint64_t& offset) {
    auto range = freeRanges.find(rangeOffset);
    const uint64_t rangeStart = range->first;
    const uint64_t rangeEnd = range->first + range->second;
    const uint64_t start = alignUp(rangeStart, alignment);
    if (start >= rangeEnd || rangeEnd - start < size) {
        return false;
    }
    eraseFreeRange(range);
    if (start > rangeStart) {
        addFreeRange(rangeStart, start - rangeStart);
    }
    if (start + size < rangeEnd) {
        addFreeRange(start + size, rangeEnd - (start + size));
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
    uint64_t size = it->second;
    allocations.erase(it);
    used -= size;
    if (linear) {
        return;
    }
    auto next = freeRanges.lower_bound(offset);
    if (next != freeRanges.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            size += previous->second;
            eraseFreeRange(previous);
        }
    }
    if (next != freeRanges.end() && offset + size == next->first) {
        size += next->second;
        eraseFreeRange(next);
    }
    addFreeRange(offset, size);
}

void MemoryBlockMetadata::addFreeRange(uint64_t offset, uint64_t size) {
    freeRanges.emplace(offset, size);
    freeBySize.emplace(size, offset);
}

void MemoryBlockMetadata::eraseFreeRange(std::map<uint64_t, uint64_t>::iterator range) {
    freeBySize.erase({range->second, range->first});
    freeRanges.erase(range);
}

} // namespace rhi
