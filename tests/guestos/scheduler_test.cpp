// Scheduling decisions that must leave the running thread in place. The thread records
// here have no host threads: a hand-over would crash, so returning shows none happened.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "guestos/src/scheduler.h"
#include "guestos/src/thread_queue.h"
#include "guestos/src/thread_records.h"
#include "guestos/src/threads.h"
#include "guestos/src/ultra_thread_context.h"
#include "tests/support/test_rdram.h"

namespace {

// Records and wait list all lie between 0x80040000 and 0x8005FFFF, the range the second-start test
// compares byte by byte. An address outside it would escape that check.
constexpr uint32_t kSelf = 0x80050000u, kOther = 0x80050200u, kThird = 0x80050400u;
constexpr uint32_t kWaitList = 0x80040000u;

struct Scheduler : testing::Test {
    test_support::TestRdram rdram;

    // Sets the signed priority at 0x04 and the state at 0x10. The next link at 0x00 and the queue
    // address at 0x08 are left alone, so calling this neither queues nor unlinks a thread.
    void make_thread(uint32_t t, int32_t priority) {
        rdram.write32(t + 0x04, static_cast<uint32_t>(priority));
        rdram.write16(t + 0x10, 1);
    }
    // At most a few pops: a queue linked into itself must not hang the test.
    void empty_ready_queue() {
        for (int i = 0; i < 4 && guestos::thread_queue_pop(rdram.base(), guestos::kReadyQueue) != 0; ++i) {
        }
    }
    // The ready queue is the process's own: each case starts with it empty.
    void SetUp() override {
        // Popping writes to the popped record's queue word, so it is done before the case arranges
        // its own threads.
        empty_ready_queue();
        make_thread(kSelf, 10);
        guestos::set_current_thread(kSelf);
    }
};

TEST_F(Scheduler, EqualPriorityReadyThreadDoesNotOutrank) {
    make_thread(kOther, 10);
    guestos::schedule_thread(rdram.base(), kOther);
    guestos::yield_if_outranked(rdram.base());
    EXPECT_EQ(guestos::thread_queue_peek(rdram.base(), guestos::kReadyQueue), kOther);
    // The running thread's queue word stays 0: it was not put on the ready queue to make way. Only
    // a strictly higher priority may take over, and here both are 10.
    EXPECT_EQ(rdram.read32(kSelf + 0x08), 0u);
}

TEST_F(Scheduler, UnchangedPriorityNeverReschedules) {
    make_thread(kOther, 50);
    guestos::schedule_thread(rdram.base(), kOther);
    // Address 0 stands for the running thread. A ready thread of priority 50 outranks it, so any
    // rescheduling here would hand over and crash; setting the same 10 again must return before
    // that check.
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
    // Both have priority 5, so the later insert is at the head. Raising kOther to 7 has to relink
    // it in front, giving kOther, kThird, end.
    EXPECT_EQ(rdram.read32(kWaitList), kThird);
    guestos::set_thread_priority(rdram.base(), kOther, 7);
    EXPECT_EQ(rdram.read32(kWaitList), kOther);
    EXPECT_EQ(rdram.read32(kOther), kThird);
    EXPECT_EQ(rdram.read32(kThird), 0u);
    EXPECT_EQ(guestos::get_thread_priority(rdram.base(), kOther), 7);
    // A waiting thread stays in its own list; a new priority does not make it ready.
    EXPECT_TRUE(guestos::thread_queue_empty(rdram.base(), guestos::kReadyQueue));
}

TEST_F(Scheduler, DestroyingAQueuedThreadUnlinksIt) {
    make_thread(kOther, 5);
    make_thread(kThird, 5);
    guestos::thread_queue_insert(rdram.base(), kWaitList, kOther);
    guestos::thread_queue_insert(rdram.base(), kWaitList, kThird);
    // Its host thread has already ended (no context): it is only unlinked.
    guestos::destroy_guest_thread(rdram.base(), kThird);
    // kThird was inserted last and so was the head, which means the removal must rewrite the list
    // word itself and not just a link between records.
    EXPECT_EQ(rdram.read32(kWaitList), kOther);
    EXPECT_EQ(rdram.read32(kOther), 0u);
}

TEST_F(Scheduler, EmptyReadyQueueIsARuntimeError) {
    try {
        // Reaching the next line means the call returned without throwing. The expected text
        // includes the trailing newline.
        guestos::run_next_thread(rdram.base());
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No threads left to run!\n");
    }
}

} // namespace

// A thread already started is ready, waiting or running: a second start changes no queue
// and releases nothing, from a guest thread or from a host thread without one.
TEST_F(Scheduler, SecondStartOfAStartedThreadIsIgnoredWithALine) {
    // The records point at these locals once registered, so the registrations are cleared at the
    // end, before the contexts go out of scope.
    guestos::UltraThreadContext self_context, other_context;
    guestos::set_thread_context(rdram.base(), kSelf, &self_context);
    guestos::set_thread_context(rdram.base(), kOther, &other_context);
    make_thread(kOther, 10);
    const auto on_ready_queue = [&] { guestos::schedule_thread(rdram.base(), kOther); };
    const auto waiting = [&] { guestos::thread_queue_insert(rdram.base(), kWaitList, kOther); };
    const struct {
        const char* name;
        // Zero means the call comes from a host thread that has no guest thread.
        uint32_t caller;
        uint32_t started;
        std::function<void()> place;
        std::string line;
    } cases[] = {
        {"ready, from a guest thread", kSelf, kOther, on_ready_queue,
         "THREAD osStartThread of 0x80050200 ignored: it is on the ready queue\n"},
        {"ready, from outside", 0, kOther, on_ready_queue,
         "THREAD osStartThread of 0x80050200 ignored: it is on the ready queue\n"},
        {"waiting", kSelf, kOther, waiting,
         "THREAD osStartThread of 0x80050200 ignored: it waits in queue 0x80040000\n"},
        {"itself", kSelf, kSelf, [] {}, "THREAD osStartThread of 0x80050000 ignored: it is running\n"},
    };
    for (const auto& c : cases) {
        // Undoes the previous case: after the waiting case kOther is still linked in the wait
        // list, and the last caller may have been 0. Without this, place would queue a thread that
        // already is in a queue.
        rdram.write32(kWaitList, 0);
        guestos::set_current_thread(kSelf);
        empty_ready_queue();
        rdram.write32(kOther + 0x08, 0);
        c.place();
        // Taken after place, so the queue links made by the setup count as the expected state and
        // only changes made by the start call show.
        const std::vector<uint8_t> before = rdram.read_bytes(0x80040000u, 0x20000);
        guestos::set_current_thread(c.caller);
        testing::internal::CaptureStderr();
        guestos::start_guest_thread(rdram.base(), c.started);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line) << c.name;
        EXPECT_TRUE(rdram.read_bytes(0x80040000u, 0x20000) == before) << c.name << ": guest memory changed";
        // A release would leave a signal behind on the semaphore, and tryWait would then succeed.
        // It never blocks, so the check cannot hang.
        EXPECT_FALSE(other_context.running.tryWait()) << c.name << ": released";
        EXPECT_FALSE(self_context.running.tryWait()) << c.name << ": released";
    }
    empty_ready_queue();
    guestos::set_thread_context(rdram.base(), kSelf, nullptr);
    guestos::set_thread_context(rdram.base(), kOther, nullptr);
}
