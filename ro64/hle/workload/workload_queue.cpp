/*
 * Forwards each call to the hand-over hook, if one is set. The hook sees the written slot's index
 * before the cursor moves on, wrapping from 3 to 0.
 */
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

void WorkloadQueue::advanceWriteCursor() {
    if (hook != nullptr) {
        hook->workloadWritten(*this, writeCursor);
    }
    writeCursor = (writeCursor + 1) % Size;
}

void WorkloadQueue::repeatLastWorkload() {
    if (hook != nullptr) {
        hook->repeatLastWorkload(*this);
    }
}

void WorkloadQueue::waitForProcessed(uint64_t id) {
    if (hook != nullptr) {
        hook->waitForProcessed(id);
    }
}

void WorkloadQueue::waitForIdle() {
    if (hook != nullptr) {
        hook->waitForIdle();
    }
}

} // namespace RO64
