/*
 * Exercises the priority-ordered thread lists that run through the guest's thread records. One set
 * of functions serves both the process's ready queue and wait lists whose head is a word in guest
 * memory. A record's word at 0x00 links to the next thread and its word at 0x08 names the queue
 * holding it, so insert, pop and remove must keep the two in step.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guestos/src/thread_queue.h"
#include "guestos/src/thread_records.h"
#include "tests/support/test_rdram.h"

namespace {

using guestos::kReadyQueue;

constexpr uint32_t kA = 0x80050000u, kB = 0x80050200u, kC = 0x80050400u, kD = 0x80050600u;
constexpr uint32_t kWaitHead = 0x80040000u; // a message queue's wait-list word

struct QueueFixture : testing::Test {
    test_support::TestRdram rdram;

    void make_thread(uint32_t t, int32_t priority) { rdram.write32(t + 0x04, static_cast<uint32_t>(priority)); }

    std::vector<uint32_t> walk(uint32_t queue) {
        std::vector<uint32_t> out;
        // The head comes from peek because the ready queue is named by kReadyQueue, while later
        // links are read straight from the records until a zero.
        for (uint32_t t = guestos::thread_queue_peek(rdram.base(), queue); t != 0; t = rdram.read32(t)) {
            out.push_back(t);
        }
        return out;
    }
};

TEST_F(QueueFixture, HigherPriorityFirstNewestFirstAmongEquals) {
    make_thread(kA, 10);
    make_thread(kB, 10);
    make_thread(kC, 11);
    make_thread(kD, -1); // priorities compare as signed numbers
    EXPECT_TRUE(guestos::thread_queue_empty(rdram.base(), kReadyQueue));
    guestos::thread_queue_insert(rdram.base(), kReadyQueue, kA);
    guestos::thread_queue_insert(rdram.base(), kReadyQueue, kD);
    guestos::thread_queue_insert(rdram.base(), kReadyQueue, kB);
    guestos::thread_queue_insert(rdram.base(), kReadyQueue, kC);
    // Inserted as A, D, B, C. C leads with 11, B goes ahead of the older A at 10, and D is last;
    // compared unsigned, its -1 would come first.
    EXPECT_EQ(walk(kReadyQueue), (std::vector<uint32_t>{kC, kB, kA, kD}));
    EXPECT_EQ(rdram.read32(kA + 0x08), kReadyQueue);

    EXPECT_EQ(guestos::thread_queue_pop(rdram.base(), kReadyQueue), kC);
    EXPECT_EQ(rdram.read32(kC + 0x08), 0u);
    EXPECT_EQ(guestos::thread_queue_pop(rdram.base(), kReadyQueue), kB);
    EXPECT_EQ(guestos::thread_queue_pop(rdram.base(), kReadyQueue), kA);
    EXPECT_EQ(guestos::thread_queue_pop(rdram.base(), kReadyQueue), kD);
    EXPECT_EQ(guestos::thread_queue_pop(rdram.base(), kReadyQueue), 0u);
}

TEST_F(QueueFixture, WaitListLivesInGuestMemoryAndRemovalKeepsTheOthersInOrder) {
    for (uint32_t t : {kA, kB, kC}) {
        make_thread(t, 5);
        guestos::thread_queue_insert(rdram.base(), kWaitHead, t);
    }
    EXPECT_EQ(rdram.read32(kWaitHead), kC);
    EXPECT_EQ(rdram.read32(kB + 0x08), kWaitHead);
    EXPECT_TRUE(guestos::thread_queue_remove(rdram.base(), kWaitHead, kB));
    EXPECT_EQ(walk(kWaitHead), (std::vector<uint32_t>{kC, kA}));
    // Removing a thread that is not in the list reports false, as does queue address 0, and leaves
    // the list as it was.
    EXPECT_FALSE(guestos::thread_queue_remove(rdram.base(), kWaitHead, kB));
    EXPECT_FALSE(guestos::thread_queue_remove(rdram.base(), 0, kA));
    EXPECT_TRUE(guestos::thread_queue_remove(rdram.base(), kWaitHead, kC));
    EXPECT_EQ(walk(kWaitHead), (std::vector<uint32_t>{kA}));
    EXPECT_TRUE(guestos::thread_queue_empty(rdram.base(), kReadyQueue));
}

TEST_F(QueueFixture, StateHalfwordSitsAtHostOffset0x12) {
    guestos::set_thread_state(rdram.base(), kA, 1);
    // The mask turns 0x80050000 into offset 0x50000. Words are kept in host byte order, which
    // swaps the two halfwords within each, so guest offset 0x10 is host offset 0x12.
    EXPECT_EQ(rdram.base()[(kA & 0x1FFFFFFFu) + 0x12], 1);
    EXPECT_EQ(rdram.read16(kA + 0x10), 1u);
}

} // namespace
