// Guest threads of the synthetic game module on live host threads. Each scenario boots
// from the test's thread (standing in for the Game Start Thread), lets an idle thread
// start the scenario's main thread, and compares the trace the guest threads leave.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "guestos/src/cleanup_thread.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/message_queues.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/synthetic_game/synthetic_game.h"

namespace {

using namespace synthetic_game;
using Trace = std::vector<std::string>;

Trace run_scenario(test_support::ScenarioRunner& runner, uint32_t scenario) {
    runner.boot(scenario);
    EXPECT_TRUE(runner.wait_for_word(kDoneWord)) << "scenario " << scenario << " did not finish";
    return runner.trace();
}

TEST(SchedulerScenario, EqualPriorityDoesNotSwitch) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_scenario(runner, kEqualPriority), (Trace{"M st", "A go", "A sn", "M rx"}));
    // Each guest thread runs on a host thread named after its id.
    const auto names = test_support::process_thread_names();
    EXPECT_NE(std::find(names.begin(), names.end(), "Game Thread 1"), names.end());
    EXPECT_NE(std::find(names.begin(), names.end(), "Game Thread 2"), names.end());
}

TEST(SchedulerScenario, HigherPrioritySwitchesAtOnce) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_scenario(runner, kHigherPriority), (Trace{"B go", "M st", "B rx", "M sn"}));
}

TEST(SchedulerScenario, NewestFirstAmongEqualPriorities) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    // C1, C2, C3 start at priority 5 below the main thread; when it lowers itself to 1
    // they run newest first, and it goes ahead of the idle thread of the same priority.
    EXPECT_EQ(run_scenario(runner, kNewestFirst), (Trace{"M st", "C  3", "C  2", "C  1", "M en"}));
}

TEST(SchedulerScenario, JamFullEmptyAndNullReceive) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_scenario(runner, kJamOrder), (Trace{"full", "rx 3", "rx 1", "rx 2", "empt", "took", "empt"}));
}

// The main thread fills a one-slot queue and waits; the test posts a timer and a VI
// message to the full queue from its own host thread, then wakes the main thread.
Trace run_requeue(test_support::ScenarioRunner& runner) {
    runner.boot(kRequeue);
    EXPECT_TRUE(runner.wait_for_word(kReadyWord));
    guestos::post_external_message(queue_record(0), 8, false, guestos::kEventTimer);
    guestos::post_external_message(queue_record(0), 9, false, guestos::kEventVi);
    EXPECT_EQ(guestos::send_mesg(runner.rdram().base(), queue_record(1), 1, 0), 0);
    EXPECT_TRUE(runner.wait_for_word(kDoneWord));
    return runner.trace();
}

TEST(SchedulerScenario, FullQueueKeepsTimerMessageAndDropsViMessage) {
    guestos::set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_requeue(runner), (Trace{"rx 7", "rx 8", "empt"}));
}

TEST(SchedulerScenario, WithoutRequeueFlagsEveryUndeliverableMessageIsDropped) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_requeue(runner), (Trace{"rx 7", "empt", "empt"}));
}

void expect_self_destroy(uint32_t scenario) {
    guestos::start_cleanup_thread();
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_scenario(runner, scenario), (Trace{"D go", "M af", "ctx0"}));
    // The destroyed thread's host thread is joined and freed.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (guestos::cleaned_up_thread_count() < 1 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(guestos::cleaned_up_thread_count(), 1u);
    const auto names = test_support::process_thread_names();
    EXPECT_EQ(std::find(names.begin(), names.end(), "Game Thread 3"), names.end());
}

TEST(SchedulerScenario, ThreadDestroyingItselfByZeroLetsTheNextRun) { expect_self_destroy(kSelfDestroyByZero); }

TEST(SchedulerScenario, ThreadDestroyingItselfByAddressLetsTheNextRun) { expect_self_destroy(kSelfDestroyByAddress); }

TEST(SchedulerScenario, DestroyingAWaiterUnlinksItAndKeepsTheOthersInOrder) {
    guestos::start_cleanup_thread();
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    EXPECT_EQ(run_scenario(runner, kDestroyWaiter), (Trace{"wl 5", "wl 3", "W  5", "W  3", "M en"}));
}

TEST(SchedulerScenarioDeathTest, EntryReturningWithNothingReadyEndsTheProcess) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
            runner.boot(kNoThreadsLeft);
            std::this_thread::sleep_for(std::chrono::seconds(20));
        },
        "No threads left to run!");
}

// The test posts one message from its host thread while the main thread runs safe
// points; it arrives exactly at the 1024th, not before.
TEST(SafePointScenario, PostedMessageArrivesAtThe1024thSafePoint) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    runner.boot(kSafePointDelivery);
    ASSERT_TRUE(runner.wait_for_word(kReadyWord));
    EXPECT_EQ(guestos::send_mesg(runner.rdram().base(), queue_record(0), 5, 0), 0);
    runner.set_word(kGoWord, 1);
    ASSERT_TRUE(runner.wait_for_word(kDoneWord));
    // The three calls at an idle site before did not advance the count.
    EXPECT_EQ(runner.trace(), (Trace{"num 1024"}));
}

TEST(SafePointScenario, InterruptsDisabledNeverDeliver) {
    test_support::ScenarioRunner runner(KESTRUNE_SYNTHETIC_GAME);
    ASSERT_TRUE(runner.loaded());
    runner.boot(kSafePointInterruptsOff);
    ASSERT_TRUE(runner.wait_for_word(kReadyWord));
    EXPECT_EQ(guestos::send_mesg(runner.rdram().base(), queue_record(0), 5, 0), 0);
    runner.set_word(kGoWord, 1);
    ASSERT_TRUE(runner.wait_for_word(kDoneWord));
    // Neither 3000 ordinary calls nor an idle site deliver; with interrupts enabled
    // again the count starts afresh.
    EXPECT_EQ(runner.trace(), (Trace{"none", "idl0", "num 1024"}));
}

} // namespace
