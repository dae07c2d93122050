// Scheduling decisions that must leave the running thread in place. The thread records
// here have no host threads: a hand-over would crash, so returning shows none happened.
#include <gtest/gtest.h>

#include <vector>

#include "guestos/src/scheduler.h"
#include "guestos/src/thread_queue.h"
#include "guestos/src/thread_records.h"
#include "guestos/src/threads.h"
#include "tests/support/test_rdram.h"

namespace {

constexpr uint32_t kSelf = 0x80050000u, kOther = 0x80050200u, kThird = 0x80050400u;
constexpr uint32_t kWaitList = 0x80040000u;

struct Scheduler : testing::Test {
    test_support::TestRdram rdram;

    void make_thread(uint32_t t, int32_t priority) {
        rdram.write32(t + 0x04, static_cast<uint32_t>(priority));
        rdram.write16(t + 0x10, 1);
    }
    void SetUp() override {
        make_thread(kSelf, 10);
        guestos::set_current_thread(kSelf);
    }
};

TEST_F(Scheduler, EqualPriorityReadyThreadDoesNotOutrank) {
    make_thread(kOther, 10);
    guestos::schedule_thread(rdram.base(), kOther);
    guestos::yield_if_outranked(rdram.base());
    EXPECT_EQ(guestos::thread_queue_peek(rdram.base(), guestos::kReadyQueue), kOther);
    EXPECT_EQ(rdram.read32(kSelf + 0x08), 0u);
}

TEST_F(Scheduler, UnchangedPriorityNeverReschedules) {
    make_thread(kOther, 50);
    guestos::schedule_thread(rdram.base(), kOther);
    guestos::set_thread_priority(rdram.base(), 0, 10);
    guestos::set_thread_priority(rdram.base(), kSelf, 10);
    EXPECT_EQ(guestos::get_thread_priority(rdram.base(), 0), 10);
    EXPECT_EQ(guestos::thread_queue_peek(rdram.base(), guestos::kReadyQueue), kOther);
}

TEST_F(Scheduler, PriorityChangeReordersTheWaitListThatHoldsTheThread) {
    make_thread(kOther, 5);
    make_thread(kThird, 5);
    guestos::thread_queue_insert(rdram.base(), kWaitList, kOther);
    guestos::thread_queue_insert(rdram.base(), kWaitList, kThird);
    EXPECT_EQ(rdram.read32(kWaitList), kThird);
    guestos::set_thread_priority(rdram.base(), kOther, 7);
    EXPECT_EQ(rdram.read32(kWaitList), kOther);
    EXPECT_EQ(rdram.read32(kOther), kThird);
    EXPECT_EQ(rdram.read32(kThird), 0u);
    EXPECT_EQ(guestos::get_thread_priority(rdram.base(), kOther), 7);
    EXPECT_TRUE(guestos::thread_queue_empty(rdram.base(), guestos::kReadyQueue));
}

TEST_F(Scheduler, DestroyingAQueuedThreadUnlinksIt) {
    make_thread(kOther, 5);
    make_thread(kThird, 5);
    guestos::thread_queue_insert(rdram.base(), kWaitList, kOther);
    guestos::thread_queue_insert(rdram.base(), kWaitList, kThird);
    // Its host thread has already ended (no context): it is only unlinked.
    guestos::destroy_guest_thread(rdram.base(), kThird);
    EXPECT_EQ(rdram.read32(kWaitList), kOther);
    EXPECT_EQ(rdram.read32(kOther), 0u);
}

TEST_F(Scheduler, EmptyReadyQueueIsARuntimeError) {
    try {
        guestos::run_next_thread(rdram.base());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No threads left to run!\n");
    }
}

} // namespace
