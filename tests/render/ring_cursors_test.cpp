#include "ro64/render/ring_cursors.h"

#include <array>
#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using RO64::RingCursors;

// Long enough that a wait that ends at all ends within it; only ever a ceiling.
constexpr auto kGenerous = 10s;

class RingCursorsTest : public ::testing::Test {
protected:
    void TearDown() override { stop(); }

    void stop() {
        running = false;
        ring.wake();
    }

    // The index taken, or none when the ring was stopped.
    uint32_t takeIndex() {
        const std::optional<RingCursors::Taken> taken = ring.take();
        return taken ? taken->index : UINT32_MAX;
    }

    // Declared after a test's threads, stops the ring before their futures are waited for, so
    // that an assertion that leaves the test early does not leave them blocked.
    struct StopOnExit {
        RingCursorsTest& test;
        ~StopOnExit() { test.stop(); }
    };

    std::atomic<bool> running{true};
    RingCursors ring{running};
};

TEST_F(RingCursorsTest, TakeWaitsForTheWriterAndSeesWhatItWrote) {
    ring.reset(2, 2);
    std::array<int, RingCursors::Size> slots{};
    std::promise<void> waiting;
    auto consumer = std::async(std::launch::async, [&] {
        waiting.set_value();
        const std::optional<RingCursors::Taken> taken = ring.take();
        return taken ? slots[taken->index] : -1;
    });
    StopOnExit guard{*this};
    waiting.get_future().wait();
    // Nothing was written: the consumer cannot have taken anything yet.
    EXPECT_NE(consumer.wait_for(0s), std::future_status::ready);
    slots[2] = 42;
    ring.advanceWrite(2);
    ASSERT_EQ(consumer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(consumer.get(), 42);
}

TEST_F(RingCursorsTest, TakesInOrderAndTellsWhetherMoreAreQueued) {
    ring.reset(3, 3);
    ring.advanceWrite(3);
    ring.advanceWrite(0);
    ring.advanceWrite(1);
    EXPECT_TRUE(ring.moreQueued());

    struct Case {
        uint32_t index;
        bool moreQueued;
    };
    const Case expected[] = {{3, true}, {0, true}, {1, false}};
    for (const Case& c : expected) {
        const std::optional<RingCursors::Taken> taken = ring.take();
        ASSERT_TRUE(taken.has_value());
        EXPECT_EQ(taken->index, c.index);
        EXPECT_EQ(taken->moreQueued, c.moreQueued);
        EXPECT_EQ(ring.moreQueued(), c.moreQueued);
    }
}

TEST_F(RingCursorsTest, JumpToLatestSkipsOlderEntriesOrTakesTheLastAgain) {
    ring.reset(0, 0);
    ring.advanceWrite(0);
    ring.advanceWrite(1);
    ring.advanceWrite(2);
    ASSERT_EQ(takeIndex(), 0u);

    // Entry 1 is passed over.
    ring.jumpToLatest();
    std::optional<RingCursors::Taken> taken = ring.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->index, 2u);
    EXPECT_FALSE(taken->moreQueued);

    // Everything was taken: the last written is taken once more.
    ring.jumpToLatest();
    EXPECT_TRUE(ring.moreQueued());
    taken = ring.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->index, 2u);
    EXPECT_FALSE(taken->moreQueued);
}

TEST_F(RingCursorsTest, WriterWaitsForTheFreeSlotUntilOneIsReleased) {
    // The slot before the first written counts as released and is kept.
    ring.reset(0, RingCursors::Mask);
    EXPECT_EQ(ring.getFreeCursor(), 3u);
    ring.advanceWrite(0);
    ring.advanceWrite(1);
    std::promise<void> writing;
    // What the writer sees once its wait is over: the release must have come first.
    auto writer = std::async(std::launch::async, [&] {
        writing.set_value();
        ring.advanceWrite(2);
        return ring.getFreeCursor();
    });
    StopOnExit guard{*this};
    writing.get_future().wait();
    ASSERT_EQ(takeIndex(), 0u);
    ASSERT_EQ(takeIndex(), 1u);
    // Taking is not releasing: the writer still waits, and entry 2 is not handed over yet.
    EXPECT_FALSE(ring.moreQueued());
    EXPECT_NE(writer.wait_for(0s), std::future_status::ready);

    ring.release();
    ASSERT_EQ(writer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_EQ(writer.get(), 0u);
    const std::optional<RingCursors::Taken> taken = ring.take();
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->index, 2u);
}

TEST_F(RingCursorsTest, StopEndsTheWritersWaitAndATakeThatWaits) {
    ring.reset(0, RingCursors::Mask);
    ring.advanceWrite(0);
    ring.advanceWrite(1);
    ASSERT_EQ(takeIndex(), 0u);
    ASSERT_EQ(takeIndex(), 1u);
    std::promise<void> waiting;
    auto consumer = std::async(std::launch::async, [&] {
        waiting.set_value();
        return ring.take();
    });
    waiting.get_future().wait();
    // The ring is full: nothing is released, and the consumer waits for an entry. The writer
    // says whether the consumer still ran when its wait ended.
    auto writer = std::async(std::launch::async, [&] {
        ring.advanceWrite(2);
        return running.load();
    });
    StopOnExit guard{*this};
    EXPECT_NE(writer.wait_for(0s), std::future_status::ready);

    stop();
    ASSERT_EQ(writer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_FALSE(writer.get());
    ASSERT_EQ(consumer.wait_for(kGenerous), std::future_status::ready);
    EXPECT_FALSE(consumer.get().has_value());
    EXPECT_FALSE(ring.take().has_value());
    EXPECT_EQ(ring.getFreeCursor(), 3u);
}

// A writer and a consumer on their own threads, many times round the ring: every entry
// arrives once, in order, and the writer never overwrites one the consumer still holds.
TEST_F(RingCursorsTest, EveryEntryArrivesOnceInOrder) {
    constexpr int kEntries = 500;
    ring.reset(1, 1);
    std::array<int, RingCursors::Size> slots{};
    auto writer = std::async(std::launch::async, [&] {
        uint32_t index = 1;
        for (int value = 1; value <= kEntries; value++) {
            slots[index] = value;
            ring.advanceWrite(index);
            index = (index + 1) & RingCursors::Mask;
        }
    });
    // Ends early, with what it has, if the ring is stopped.
    auto consumer = std::async(std::launch::async, [&] {
        std::vector<int> received;
        while (received.size() < kEntries) {
            const std::optional<RingCursors::Taken> taken = ring.take();
            if (!taken) {
                break;
            }
            received.push_back(slots[taken->index]);
            ring.release();
        }
        return received;
    });
    StopOnExit guard{*this};
    ASSERT_EQ(writer.wait_for(kGenerous), std::future_status::ready);
    ASSERT_EQ(consumer.wait_for(kGenerous), std::future_status::ready);
    const std::vector<int> received = consumer.get();
    ASSERT_EQ(received.size(), size_t(kEntries));
    for (int i = 0; i < kEntries; i++) {
        ASSERT_EQ(received[i], i + 1) << "entry " << i;
    }
    EXPECT_FALSE(ring.moreQueued());
}

} // namespace
