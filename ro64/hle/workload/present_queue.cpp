/*
 * Forwards each request to the hook if one is set; without it, only the write cursor ever moves.
 */
#include "ro64/hle/workload/present_queue.h"

namespace RO64 {

void PresentQueue::advanceWriteCursor() {
    if (hook != nullptr) {
        hook->presentWritten(*this, writeCursor);
    }
    // After slot 3 the cursor wraps to 0.
    writeCursor = (writeCursor + 1) % Size;
}

void PresentQueue::skipToLatest() {
    if (hook != nullptr) {
        hook->skipToLatest(*this);
    }
}

void PresentQueue::waitForPresented(uint64_t id) {
    if (hook != nullptr) {
        hook->waitForPresented(id);
    }
}

void PresentQueue::waitForIdle() {
    if (hook != nullptr) {
        hook->waitForIdle();
    }
}

} // namespace RO64
