#pragma once

// Hands out contiguous runs of one descriptor heap: the smallest free run that fits (the one
// freed first among equals), the rest of it staying free; freed runs merge with free
// neighbours. Thread-safe.
//
// Heaps hold at most a few tens of thousands of descriptors, so the book-keeping is kept in
// arrays over the heap's indices rather than in trees: boundary tags at both ends of every
// free run find a freed run's neighbours at once, and free runs wait in lists by length
// (exact lengths below ExactLengths, one list for longer ones), with a bit per list that has a
// run. A pair of allocate and free touches a handful of array entries and allocates nothing.

#include <array>
#include <cstdint>
#include <mutex>
#include <vector>

namespace rhi {

class DescriptorRunAllocator {
public:
    static constexpr uint32_t Invalid = 0xFFFFFFFFu;

    explicit DescriptorRunAllocator(uint32_t descriptorCount);

    // The first index of a run of count descriptors, or Invalid when no free run is that long
    // (or count is 0).
    uint32_t allocate(uint32_t count);
    // Returns the run that allocate gave at offset; any other offset is ignored.
    void free(uint32_t offset);

    uint32_t size() const { return heapSize; }
    uint32_t freeCount() const;
    uint32_t freeRunCount() const;

private:
    static constexpr uint32_t ExactLengths = 256;
    static constexpr uint32_t LongList = ExactLengths;  // the list of runs of ExactLengths or more
    static constexpr uint32_t ListCount = ExactLengths + 1;

    static uint32_t listOf(uint32_t length) { return length < ExactLengths ? length : LongList; }
    void addFreeRun(uint32_t start, uint32_t length);
    void removeFreeRun(uint32_t start);
    // The first list from list on that holds a run, or ListCount.
    uint32_t firstListFrom(uint32_t list) const;

    uint32_t heapSize;
    uint32_t freeTotal;
    uint32_t freeRuns = 0;
    std::vector<uint32_t> freeLength;      // at a free run's first index: its length, else 0
    std::vector<uint32_t> freeStartAtEnd;  // at a free run's last index: its first index, else Invalid
    std::vector<uint32_t> usedLength;      // at an allocated run's first index: its length, else 0
    std::vector<uint32_t> nextRun;         // list links, by a free run's first index
    std::vector<uint32_t> previousRun;
    std::array<uint32_t, ListCount> listHead;
    std::array<uint32_t, ListCount> listTail;
    std::array<uint64_t, (ListCount + 63) / 64> listsInUse = {};
    mutable std::mutex mutex;
};

} // namespace rhi
