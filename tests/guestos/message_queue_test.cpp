// Message queues in guest memory, driven from a host thread marked as a game thread
// (non-blocking calls need no guest thread).
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "guestos/src/external_messages.h"
#include "guestos/src/kept_messages.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/scheduler.h"
#include "tests/support/test_rdram.h"

namespace {

// The header at kQueue takes 0x18 bytes, so kArray 0x100 further on does not overlap it. From
// kArray to kOut there is room for 64 four-byte messages, far more than the largest capacity used
// here, which is 4.
constexpr uint32_t kQueue = 0x80040000u;
constexpr uint32_t kArray = 0x80040100u;
constexpr uint32_t kOut = 0x80040200u;

struct MessageQueues : testing::Test {
    test_support::TestRdram rdram;
    // The mark is what lets send and jam reach the ring directly. The same calls from an unmarked
    // host thread are only posted and wait for a drain.
    void SetUp() override { guestos::mark_game_thread(); }

    void create(int32_t capacity) { guestos::create_mesg_queue(rdram.base(), kQueue, kArray, capacity); }
    int32_t send(uint32_t msg) { return guestos::send_mesg(rdram.base(), kQueue, msg, 0); }
    int32_t jam(uint32_t msg) { return guestos::jam_mesg(rdram.base(), kQueue, msg, 0); }
    // Received messages until the queue reports empty.
    std::vector<uint32_t> receive_all() {
        std::vector<uint32_t> out;
        // A receive also takes in posted messages, and kept ones once there is room, so the result
        // can hold more than the ring did when the loop began.
        while (guestos::recv_mesg(rdram.base(), kQueue, kOut, 0) == 0) {
            out.push_back(rdram.read32(kOut));
        }
        return out;
    }
};

TEST_F(MessageQueues, CreateWritesTheLibultraLayout) {
    // Garbage in all six words first, so a word that create leaves unwritten shows up instead of
    // passing as zero.
    for (uint32_t off = 0; off < 0x18; off += 4) {
        rdram.write32(kQueue + off, 0xDEADBEEF);
    }
    create(3);
    // The word at 0x08 counts the waiting messages, 0x10 is the capacity and 0x14 the address of
    // the message array.
    const uint32_t expected[6] = {0, 0, 0, 0, 3, kArray};
    for (uint32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(rdram.read32(kQueue + 4 * i), expected[i]) << i;
    }
}

TEST_F(MessageQueues, JamGoesToTheFrontAcrossTheRingsWrap) {
    // The queue is not created again between cases, so each case relies on the one before having
    // emptied it.
    create(3);
    const struct {
        // In the second case 1 and 2 go in, 1 is taken out, 3 goes behind 2 and 4 in front of it,
        // which gives 4, 2, 3. No case holds more than three messages at once, so no call is
        // refused.
        std::vector<std::pair<char, uint32_t>> ops; // 's' send, 'j' jam, 'r' receive one
        std::vector<uint32_t> received;
    } cases[] = {
        {{{'s', 1}, {'s', 2}, {'j', 3}}, {3, 1, 2}},
        {{{'s', 1}, {'s', 2}, {'r', 0}, {'s', 3}, {'j', 4}}, {4, 2, 3}},
        {{{'j', 1}, {'j', 2}, {'s', 3}}, {2, 1, 3}},
    };
    for (const auto& c : cases) {
        for (const auto& [op, msg] : c.ops) {
            if (op == 's') {
                ASSERT_EQ(send(msg), 0);
            } else if (op == 'j') {
                ASSERT_EQ(jam(msg), 0);
            } else {
                // With output address 0 the message is still taken off the queue but stored
                // nowhere. The number beside 'r' is unused.
                ASSERT_EQ(guestos::recv_mesg(rdram.base(), kQueue, 0, 0), 0);
            }
        }
        EXPECT_EQ(receive_all(), c.received);
    }
}

TEST_F(MessageQueues, FullQueueRefusesWithoutChangingAnything) {
    create(2);
    ASSERT_EQ(send(1), 0);
    ASSERT_EQ(send(2), 0);
    // Header and both slots are compared as raw bytes, so a refused jam that had already moved the
    // ring's start back, or overwritten a slot, would be noticed even with the message count
    // unchanged.
    const std::vector<uint8_t> before = rdram.read_bytes(kQueue, 0x18);
    const std::vector<uint8_t> array_before = rdram.read_bytes(kArray, 8);
    EXPECT_EQ(send(3), -1);
    EXPECT_EQ(jam(3), -1);
    EXPECT_EQ(rdram.read_bytes(kQueue, 0x18), before);
    EXPECT_EQ(rdram.read_bytes(kArray, 8), array_before);
}

TEST_F(MessageQueues, QueueWithoutSlotsNeverHoldsAMessage) {
    // Capacity 0 must be refused before a slot is worked out, since a remainder by the capacity
    // would divide by zero.
    for (int32_t capacity : {0, -4}) {
        create(capacity);
        EXPECT_EQ(send(1), -1);
        EXPECT_EQ(jam(1), -1);
        EXPECT_EQ(guestos::recv_mesg(rdram.base(), kQueue, kOut, 0), -1);
    }
}

TEST_F(MessageQueues, PostsFromOtherHostThreadsWaitForTheNextDrain) {
    create(4);
    // This thread carries no game-thread mark, so 0 here means the message was posted, not that it
    // is in the queue. The join makes sure both posts are made before the count is read.
    std::thread([this] {
        EXPECT_EQ(guestos::send_mesg(rdram.base(), kQueue, 1, 0), 0);
        EXPECT_EQ(guestos::jam_mesg(rdram.base(), kQueue, 2, 0), 0);
    }).join();
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 0u);
    // The first receive drains the posts. The jam is still a jam when delivered late, so 2 goes
    // ahead of 1.
    EXPECT_EQ(receive_all(), (std::vector<uint32_t>{2, 1}));
}

TEST_F(MessageQueues, RequeuedMessagesKeepTheirOrderAndDroppedOnesAreGone) {
    // With these flags timer and DP messages are kept when their queue is full, while VI, AI and
    // PI messages are dropped. The setting is not part of the fixture, so tests here that depend
    // on it set it first.
    guestos::set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    create(1);
    ASSERT_EQ(send(100), 0);
    guestos::post_external_message(kQueue, 1, false, guestos::kEventTimer);
    guestos::post_external_message(kQueue, 2, false, guestos::kEventVi);
    guestos::post_external_message(kQueue, 3, false, guestos::kEventDp);
    guestos::post_external_message(kQueue, 4, false, guestos::kEventAi);
    guestos::post_external_message(kQueue, 5, false, guestos::kEventPi);
    // Draining while 100 still fills the only slot makes all five messages undeliverable at once.
    // Only then do the flags decide, leaving 1 and 3 to follow as receives free the slot.
    guestos::drain_external_messages(rdram.base());
    EXPECT_EQ(receive_all(), (std::vector<uint32_t>{100, 1, 3}));
}

// A kept message goes behind messages posted after it once they arrive.
TEST_F(MessageQueues, KeptMessageIsDeliveredAfterNewerOnes) {
    guestos::set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    create(1);
    ASSERT_EQ(send(100), 0);
    guestos::post_external_message(kQueue, 1, false, guestos::kEventTimer);
    guestos::drain_external_messages(rdram.base()); // still full: the timer message waits
    ASSERT_EQ(guestos::recv_mesg(rdram.base(), kQueue, kOut, 0), 0);
    EXPECT_EQ(rdram.read32(kOut), 100u);
    // The slot is free now but message 1 is still held back. The next receive takes in the new 2
    // first, which fills the slot again, so 1 gets in one receive later.
    guestos::post_external_message(kQueue, 2, false, guestos::kEventSi);
    EXPECT_EQ(receive_all(), (std::vector<uint32_t>{2, 1}));
}

// Each full queue keeps its own messages in order; room in one queue lets its messages in
// while the other's keep waiting.
TEST_F(MessageQueues, KeptMessagesWaitPerQueueInTheirOrder) {
    constexpr uint32_t kOther = 0x80041000u;
    guestos::set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    create(1);
    guestos::create_mesg_queue(rdram.base(), kOther, kOther + 0x100, 1);
    ASSERT_EQ(send(100), 0);
    ASSERT_EQ(guestos::send_mesg(rdram.base(), kOther, 200, 0), 0);
    // Posts alternate between the queues, so the kept messages are interleaved as 1, 201, 2, 202
    // and so on. If delivery stopped at the first blocked message, 2 and 3 would be stuck behind
    // 201.
    for (uint32_t i = 1; i <= 3; ++i) {
        guestos::post_external_message(kQueue, i, false, guestos::kEventTimer);
        guestos::post_external_message(kOther, 200 + i, false, guestos::kEventSp);
    }
    guestos::drain_external_messages(rdram.base());
    EXPECT_EQ(receive_all(), (std::vector<uint32_t>{100, 1, 2, 3}));
    EXPECT_EQ(rdram.read32(kOther + 0x08), 1u) << "the other queue stays full";
    std::vector<uint32_t> other;
    while (guestos::recv_mesg(rdram.base(), kOther, kOut, 0) == 0) {
        other.push_back(rdram.read32(kOut));
    }
    EXPECT_EQ(other, (std::vector<uint32_t>{200, 201, 202, 203}));
}

// A periodic timer into a queue that nobody reads must not grow memory without end: past
// the bound new messages are dropped, with one line, and the kept ones still arrive in
// order, one per receive.
TEST_F(MessageQueues, KeptMessagesAreBoundedWithOneLine) {
    constexpr uint32_t kLimit = guestos::KeptMessages::kDefaultLimit;
    guestos::set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    create(1);
    ASSERT_EQ(send(0xFFFF), 0);
    testing::internal::CaptureStderr();
    // Messages 0 to 131071 are kept. Number 131072, which is 0x00020000, is the first one dropped
    // and the one named in the line; the nine after it are dropped silently.
    for (uint32_t i = 0; i < kLimit + 10; ++i) {
        guestos::post_external_message(kQueue, i, false, guestos::kEventTimer);
        // Regular drains move the posts over in batches, so the kept messages build up over many
        // drains rather than in a single one.
        if (i % 1000 == 0) {
            guestos::drain_external_messages(rdram.base());
        }
    }
    guestos::drain_external_messages(rdram.base());
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "MESSAGES 131072 wait for room in full queues; more are dropped (first: 0x00020000 to queue "
              "0x80040000)\n");
    std::vector<uint32_t> expected = {0xFFFF};
    for (uint32_t i = 0; i < kLimit; ++i) {
        expected.push_back(i);
    }
    EXPECT_TRUE(receive_all() == expected);
}

TEST_F(MessageQueues, RequeueFlagsCanBeClearedAgain) {
    // The second call must replace the first set of flags, not add to it. If any old flag for
    // timers survived, message 1 would follow 100.
    guestos::set_event_requeue_flags({1, 1, 1, 1, 1, 1, 1});
    guestos::set_event_requeue_flags({0, 0, 0, 0, 0, 0, 0});
    create(1);
    ASSERT_EQ(send(100), 0);
    guestos::post_external_message(kQueue, 1, false, guestos::kEventTimer);
    guestos::drain_external_messages(rdram.base());
    EXPECT_EQ(receive_all(), (std::vector<uint32_t>{100}));
}

TEST_F(MessageQueues, WaitWithTimeLimitDeliversOrGivesUp) {
    create(2);
    // Nothing is posted, so this call can only end through its time limit.
    guestos::wait_for_external_message_for(rdram.base(), 1);
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 0u);
    guestos::post_external_message(kQueue, 9, false, guestos::kEventSi);
    guestos::wait_for_external_message_for(rdram.base(), 1000);
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 1u);
    // The third argument asks for a jam, which puts 10 ahead of the 9 already in the queue. It
    // must be posted before the wait below, which has no time limit and would otherwise block the
    // test.
    guestos::post_external_message(kQueue, 10, true, guestos::kEventSi);
    guestos::wait_for_external_message(rdram.base());
    EXPECT_EQ(receive_all(), (std::vector<uint32_t>{10, 9}));
}

} // namespace
