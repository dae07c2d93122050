/*
 * Passes ring slots between two threads with three cursors under one mutex; a single condition
 * variable serves both directions. A slot leaves the writer in `advanceWrite`, reaches the
 * consumer in `take` and comes back in `release`. Both waits also test `running`, so a stop ends
 * them.
 */
#include "ro64/render/ring_cursors.h"

namespace RO64 {

void RingCursors::reset(uint32_t write, uint32_t free) {
    std::lock_guard lock(mutex);
    writeCursor = write & Mask;
    consumerCursor = writeCursor;
    freeCursor = free & Mask;
}

void RingCursors::advanceWrite(uint32_t index) {
    // The mask wraps the ring: after index 3 comes 0, and with the free cursor at 0 the writer
    // sleeps until a release moves that cursor to 1.
    const uint32_t next = (index + 1) & Mask;
    {
        // The writer sleeps until the consumer releases a slot: a spin here would take a core
        // from the threads that have to run before the slot is free.
        std::unique_lock lock(mutex);
        condition.wait(lock, [&] { return next != freeCursor || !running; });
        writeCursor = next;
    }
    condition.notify_all();
}

void RingCursors::jumpToLatest() {
    {
        std::lock_guard lock(mutex);
        // Adding `Mask` steps one back modulo four: a write cursor of 0 gives 3, with no
        // underflow.
        consumerCursor = (writeCursor + Mask) & Mask;
    }
    condition.notify_all();
}

std::optional<RingCursors::Taken> RingCursors::take() {
    std::unique_lock lock(mutex);
    condition.wait(lock, [&] { return consumerCursor != writeCursor || !running; });
    if (!running) {
        return std::nullopt;
    }
    Taken taken;
    taken.index = consumerCursor;
    consumerCursor = (consumerCursor + 1) & Mask;
    taken.moreQueued = consumerCursor != writeCursor;
    return taken;
}

bool RingCursors::moreQueued() {
    std::lock_guard lock(mutex);
    return consumerCursor != writeCursor;
}

void RingCursors::release() {
    {
        std::lock_guard lock(mutex);
        freeCursor = (freeCursor + 1) & Mask;
    }
    condition.notify_all();
}

void RingCursors::wake() {
    {
        // The flag is cleared outside this mutex. Taking the lock once means a waiter has either
        // yet to test the flag or is already asleep when the notification comes, so the wake-up
        // cannot fall between its test and its sleep.
        std::lock_guard lock(mutex);
    }
    condition.notify_all();
}

uint32_t RingCursors::getFreeCursor() {
    std::lock_guard lock(mutex);
    return freeCursor;
}

} // namespace RO64
