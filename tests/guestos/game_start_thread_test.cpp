// The Game Start Thread runs guest code but has no guest thread record: scheduler calls
// made there must not take guest address 0 for one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "guestos/src/external_messages.h"
#include "guestos/src/function_table.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/scheduler.h"
#include "guestos/src/thread_queue.h"
#include "guestos/src/thread_records.h"
#include "guestos/src/threads.h"
#include "runtime/src/guest_interface.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

constexpr uint32_t kQueue = 0x80040000u;
constexpr uint32_t kHighThread = 0x80050000u;

// Makes the host thread that runs the test body the Game Start Thread and gives it an empty queue
// for two messages, whose storage starts 0x20 bytes after the queue record.
struct GameStartThread : testing::Test {
    test_support::TestRdram rdram;
    void SetUp() override {
        guestos::mark_game_thread();
        guestos::create_mesg_queue(rdram.base(), kQueue, kQueue + 0x20, 2);
    }
};

TEST_F(GameStartThread, YieldsAndSafePointsDoNothing) {
    // A ready thread of higher priority without a host context: any hand-over would crash.
    rdram.write32(kHighThread + 0x04, 100);
    guestos::thread_queue_insert(rdram.base(), guestos::kReadyQueue, kHighThread);
    guestos::yield_if_outranked(rdram.base());

    // The message stays pending: the count at kQueue + 0x08 must still be 0 after all the safe
    // points below. The many calls, and one more from another address, would also show a delivery
    // that happens only now and then.
    guestos::post_external_message(kQueue, 5, false, guestos::kEventSi);
    recomp_context ctx = test_support::fresh_context();
    for (int i = 0; i < 4096; ++i) {
        kestrune_safe_point(rdram.base(), &ctx, 0x80001234u);
    }
    kestrune_safe_point(rdram.base(), &ctx, 0x800555B4u);
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 0u) << "a safe point delivered on the Game Start Thread";
    // Still at the head of the ready queue, so neither the yield nor a safe point took it off to
    // run it.
    EXPECT_EQ(guestos::thread_queue_peek(rdram.base(), guestos::kReadyQueue), kHighThread);
}

TEST_F(GameStartThread, SendsGoStraightIntoTheQueue) {
    EXPECT_EQ(guestos::send_mesg(rdram.base(), kQueue, 1, 0), 0);
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 1u);
    uint32_t taken = 0;
    // This host thread is not marked as the game thread. Its send reports success, yet the count
    // stays 1 because the message is only posted. The join makes sure the send is over before the
    // count is read.
    std::thread([&] { EXPECT_EQ(guestos::send_mesg(rdram.base(), kQueue, 2, 0), 0); }).join();
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 1u) << "another host thread must post, not write";
    EXPECT_EQ(guestos::recv_mesg(rdram.base(), kQueue, 0x80040100u, 0), 0);
    taken = rdram.read32(0x80040100u);
    EXPECT_EQ(taken, 1u);
    // The posted message 2 arrives here, after message 1, although this receive does not block:
    // receiving has to bring in what other threads posted.
    EXPECT_EQ(guestos::recv_mesg(rdram.base(), kQueue, 0x80040100u, 0), 0);
    EXPECT_EQ(rdram.read32(0x80040100u), 2u);
}

TEST_F(GameStartThread, DestroyingTheCurrentThreadEndsIt) {
    // Address 0 means the current thread. With no record to work on, the call must leave by this
    // exception and not touch guest address 0.
    EXPECT_THROW(guestos::destroy_guest_thread(rdram.base(), 0), guestos::thread_terminated);
}

// Every case runs in a child process of its own, so each starts with the empty queue from SetUp
// and leaves nothing behind for the next.
TEST_F(GameStartThread, BlockingWaitsAndSelfQueriesAreFatal) {
    const struct {
        const char* name;
        void (*run)(uint8_t*);
        const char* line;
    } cases[] = {
        {"blocking receive", [](uint8_t* r) { guestos::recv_mesg(r, kQueue, 0, 1); },
         "FAIL: blocking osRecvMesg on a host thread without a guest thread\n"},
        {"blocking send",
         [](uint8_t* r) {
             guestos::send_mesg(r, kQueue, 1, 0);
             guestos::send_mesg(r, kQueue, 2, 0);
             // The two sends before it fill the queue, which holds two. This one has the blocking
             // flag and would have to wait for room.
             guestos::send_mesg(r, kQueue, 3, 1);
         },
         "FAIL: blocking osSendMesg/osJamMesg on a host thread without a guest thread\n"},
        {"pause_self", [](uint8_t* r) { pause_self(r); }, "FAIL: pause_self on a host thread without a guest thread\n"},
        {"start of a record without a thread", [](uint8_t* r) { guestos::start_guest_thread(r, 0x80050800u); },
         "FAIL: osStartThread of thread 0x80050800, which has no live thread\n"},
        {"own priority", [](uint8_t* r) { guestos::get_thread_priority(r, 0); },
         "FAIL: osGetThreadPri of the current thread on a host thread without a guest thread\n"},
    };
    for (const auto& c : cases) {
        EXPECT_DEATH(c.run(rdram.base()), test_support::literal(c.line)) << c.name;
    }
}

std::atomic<bool> g_started_entry_ran{false};
// Never returns, so the started thread stays alive until the process ends. The flag it sets is
// atomic because the test polls it from another host thread.
void parked_entry(uint8_t*, recomp_context*) {
    g_started_entry_ran = true;
    while (true) {
        std::this_thread::sleep_for(std::chrono::hours(1));
    }
}

TEST_F(GameStartThread, StartingAThreadRunsItAtOnceWithoutTheReadyQueue) {
    const GameModuleFunction rows[] = {{parked_entry, 0, 0}};
    // One section with one function, so that guest address 0x80003000, the entry given to
    // create_guest_thread below, leads to parked_entry.
    const GameModuleSection sections[] = {{0, 0x80003000u, 0, 0, rows, 1, {}}};
    GameModuleApi api{};
    api.sections = sections;
    api.section_count = 1;
    guestos::load_function_table(api);

    constexpr uint32_t t = 0x80050400u;
    guestos::create_guest_thread(rdram.base(), t, 4, 0x80003000u, 0, 0x80400000u, 10);
    EXPECT_EQ(rdram.read16(t + 0x10), 0u);
    // The stack address given at creation is stored 16 bytes lower: 0x80400000 becomes 0x803FFFF0.
    EXPECT_EQ(rdram.read32(t + 0x28), 0x80400000u - 16);
    guestos::start_guest_thread(rdram.base(), t);
    // The field at + 0x10 was 0 after creation and must be 1 as soon as the start returns. The
    // ready queue stays empty, so the thread was not left waiting for a hand-over.
    EXPECT_EQ(rdram.read16(t + 0x10), 1u);
    EXPECT_TRUE(guestos::thread_queue_empty(rdram.base(), guestos::kReadyQueue));
    // The entry runs on its own host thread at its own pace. The deadline turns a thread that
    // never starts into a failed check instead of a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!g_started_entry_ran && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_TRUE(g_started_entry_ran);
}

} // namespace
