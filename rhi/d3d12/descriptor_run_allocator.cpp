/*
 * Keeps free and allocated runs in index arrays, with addFreeRun and removeFreeRun keeping the
 * length, end tag, list links and list bit of a run in step. allocate takes a run out and puts its
 * remainder back; free takes out the free neighbours and puts one merged run back, so two free
 * runs never touch. The two helpers leave freeTotal alone and expect the mutex to be held, as it
 * is not recursive.
 */
#include "rhi/d3d12/descriptor_run_allocator.h"

#include <bit>

namespace rhi {

DescriptorRunAllocator::DescriptorRunAllocator(uint32_t descriptorCount)
    : heapSize(descriptorCount), freeTotal(descriptorCount), freeLength(descriptorCount, 0),
      freeStartAtEnd(descriptorCount, Invalid), usedLength(descriptorCount, 0), nextRun(descriptorCount, Invalid),
      previousRun(descriptorCount, Invalid) {
    listHead.fill(Invalid);
    listTail.fill(Invalid);
    // An empty heap gets no run, because addFreeRun needs a length of at least 1 to find the last
    // index.
    if (descriptorCount > 0) {
        addFreeRun(0, descriptorCount);
    }
}

void DescriptorRunAllocator::addFreeRun(uint32_t start, uint32_t length) {
    freeLength[start] = length;
    freeStartAtEnd[start + length - 1] = start;
    const uint32_t list = listOf(length);
    // Appended, so that among runs of one length the one freed first is taken first.
    nextRun[start] = Invalid;
    previousRun[start] = listTail[list];
    if (listTail[list] != Invalid) {
        nextRun[listTail[list]] = start;
    } else {
        listHead[list] = start;
    }
    listTail[list] = start;
    // List 256, the long one, is bit 0 of word 4.
    listsInUse[list / 64] |= uint64_t(1) << (list % 64);
    freeRuns++;
}

void DescriptorRunAllocator::removeFreeRun(uint32_t start) {
    // Read before it is cleared below, since both the list and the end tag are found from it.
    const uint32_t length = freeLength[start];
    const uint32_t list = listOf(length);
    const uint32_t next = nextRun[start];
    const uint32_t previous = previousRun[start];
    (previous != Invalid ? nextRun[previous] : listHead[list]) = next;
    (next != Invalid ? previousRun[next] : listTail[list]) = previous;
    if (listHead[list] == Invalid) {
        listsInUse[list / 64] &= ~(uint64_t(1) << (list % 64));
    }
    freeLength[start] = 0;
    freeStartAtEnd[start + length - 1] = Invalid;
    freeRuns--;
}

uint32_t DescriptorRunAllocator::firstListFrom(uint32_t list) const {
    for (uint32_t word = list / 64; word < listsInUse.size(); word++) {
        uint64_t bits = listsInUse[word];
        if (word == list / 64) {
            // Masks off the lists below the one asked for, in the first word alone: from list 70,
            // bits 0 to 5 of word 1 are dropped.
            bits &= ~uint64_t(0) << (list % 64);
        }
        if (bits != 0) {
            return word * 64 + uint32_t(std::countr_zero(bits));
        }
    }
    return ListCount;
}

uint32_t DescriptorRunAllocator::allocate(uint32_t count) {
    std::lock_guard<std::mutex> lock(mutex);
    // Passing this test is not enough: the free descriptors may be split into runs that are all
    // too short.
    if (count == 0 || count > freeTotal) {
        return Invalid;
    }
    // Below LongList a list's number is its run length, so the head of the first list found is
    // already the tightest fit.
    const uint32_t list = firstListFrom(listOf(count));
    if (list == ListCount) {
        return Invalid;
    }
    uint32_t start = listHead[list];
    // With 300 wanted and runs of 256, 400 and 320 listed, 256 is skipped, 400 is taken and then
    // 320 replaces it.
    if (list == LongList) {
        // Runs of many lengths share this list: the smallest that fits, the first among equals.
        uint32_t best = Invalid;
        for (uint32_t run = start; run != Invalid; run = nextRun[run]) {
            if (freeLength[run] >= count && (best == Invalid || freeLength[run] < freeLength[best])) {
                best = run;
            }
        }
        if (best == Invalid) {
            return Invalid;
        }
        start = best;
    }
    const uint32_t length = freeLength[start];
    removeFreeRun(start);
    // Taking 10 from a run of 100 at index 0 leaves a run of 90 at index 10.
    if (length > count) {
        addFreeRun(start + count, length - count);
    }
    usedLength[start] = count;
    freeTotal -= count;
    return start;
}

void DescriptorRunAllocator::free(uint32_t offset) {
    std::lock_guard<std::mutex> lock(mutex);
    // usedLength is nonzero just at the start of an allocated run, so a second free or an offset
    // inside a run changes nothing.
    if (offset >= heapSize || usedLength[offset] == 0) {
        return;
    }
    const uint32_t length = usedLength[offset];
    usedLength[offset] = 0;
    freeTotal += length;
    uint32_t start = offset;
    uint32_t end = offset + length;
    // Freeing 10 to 19 between free runs 0 to 9 and 20 to 29 gives one run of 30 at 0. One look on
    // each side is enough, as neighbours were merged when they were freed.
    if (start > 0 && freeStartAtEnd[start - 1] != Invalid) {
        start = freeStartAtEnd[start - 1];
        removeFreeRun(start);
    }
    if (end < heapSize && freeLength[end] != 0) {
        const uint32_t following = freeLength[end];
        removeFreeRun(end);
        end += following;
    }
    addFreeRun(start, end - start);
}

uint32_t DescriptorRunAllocator::freeCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return freeTotal;
}

uint32_t DescriptorRunAllocator::freeRunCount() const {
    std::lock_guard<std::mutex> lock(mutex);
    return freeRuns;
}

} // namespace rhi
