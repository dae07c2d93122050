// The cursors of a four-entry ring that a writer (the display-list state, on the game thread)
// hands over to one consumer thread: where the writer is, where the consumer is, and the free
// cursor, which the write cursor never steps onto and which each release moves one on. The
// consumer's thread owns the `running` flag; every wait here also ends once it is cleared.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>

namespace RO64 {

class RingCursors {
public:
    static constexpr uint32_t Size = 4;
    static constexpr uint32_t Mask = Size - 1;

    // An entry the consumer took.
    struct Taken {
        uint32_t index = 0;
        // Another written entry already waits after it.
        bool moreQueued = false;
    };

    // `running` is the consumer thread's flag and outlives the cursors.
    explicit RingCursors(const std::atomic<bool>& running) : running(running) {}
    RingCursors(const RingCursors&) = delete;
    RingCursors& operator=(const RingCursors&) = delete;

    // Before the consumer starts: both sides at `writeCursor`, the writer held back at
    // `freeCursor`.
    void reset(uint32_t writeCursor, uint32_t freeCursor);

    // The writer's side: the entry at `index` was written. Waits while the slot after it is the
    // free cursor and the consumer runs, then moves the write cursor past it and wakes the
    // consumer. A stopped consumer frees nothing more, so the writer then goes on without
    // waiting and the unconsumed entry is dropped.
    void advanceWrite(uint32_t index);
    // The writer's side: the consumer takes the last written entry next, again.
    void jumpToLatest();

    // The consumer's side: waits until an entry is written or the consumer stops, and takes it;
    // nothing once stopped.
    std::optional<Taken> take();
    // Whether a written entry waits for the consumer.
    bool moreQueued();
    // The consumer is done with the oldest entry it holds: its slot becomes the free one, and a
    // writer waiting for it goes on.
    void release();
    // Wakes a waiting `take` after `running` was cleared.
    void wake();

    uint32_t getFreeCursor();

private:
    const std::atomic<bool>& running;
    uint32_t writeCursor = 0;
    uint32_t consumerCursor = 0;
    uint32_t freeCursor = 0;
    std::mutex mutex;
    std::condition_variable condition;
};

} // namespace RO64
