#include "rhi/vulkan/memory_block_metadata.h"

#include <iterator>

namespace rhi {

static uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return alignment > 1 ? (value + alignment - 1) & ~(alignment - 1) : value;
}

MemoryBlockMetadata::MemoryBlockMetadata(uint64_t size, bool linear) : blockSize(size), linear(linear) {
    if (!linear && size > 0) {
        freeRanges.emplace(0, size);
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
    for (auto it = freeRanges.begin(); it != freeRanges.end(); ++it) {
        const uint64_t rangeStart = it->first;
        const uint64_t rangeEnd = it->first + it->second;
        const uint64_t start = alignUp(rangeStart, alignment);
        if (start >= rangeEnd || rangeEnd - start < size) {
            continue;
        }
        freeRanges.erase(it);
        if (start > rangeStart) {
            freeRanges.emplace(rangeStart, start - rangeStart);
        }
        if (start + size < rangeEnd) {
            freeRanges.emplace(start + size, rangeEnd - (start + size));
        }
        allocations.emplace(start, size);
        used += size;
        offset = start;
        return true;
    }
    return false;
}

void MemoryBlockMetadata::free(uint64_t offset) {
    auto it = allocations.find(offset);
    if (it == allocations.end()) {
        return;
    }
    const uint64_t size = it->second;
    allocations.erase(it);
    used -= size;
    if (!linear) {
        addFreeRange(offset, size);
    }
}

void MemoryBlockMetadata::addFreeRange(uint64_t offset, uint64_t size) {
    auto next = freeRanges.lower_bound(offset);
    if (next != freeRanges.begin()) {
        auto previous = std::prev(next);
        if (previous->first + previous->second == offset) {
            offset = previous->first;
            size += previous->second;
            freeRanges.erase(previous);
        }
    }
    if (next != freeRanges.end() && offset + size == next->first) {
        size += next->second;
        freeRanges.erase(next);
    }
    freeRanges.emplace(offset, size);
}

} // namespace rhi
