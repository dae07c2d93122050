// The Timer Thread live, its messages taken from the external queue by this thread
// (marked as a game thread, standing in for the guest thread that drains).
#include <gtest/gtest.h>

#include "guestos/src/external_messages.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/process_flags.h"
#include "guestos/src/scheduler.h"
#include "guestos/src/timers.h"
#include "tests/support/test_rdram.h"

namespace {

constexpr uint32_t kQueue = 0x80040000u;
constexpr uint32_t kArray = 0x80040100u;
constexpr uint32_t kTimer = 0x80050000u;

TEST(TimerThread, NoTimerFiresOnceTheGameExitIsRequested) {
    // The detached Timer Thread outlives the test body.
    static test_support::TestRdram rdram;
    guestos::mark_game_thread();
    guestos::create_mesg_queue(rdram.base(), kQueue, kArray, 4);
    guestos::start_timer_thread(rdram.base());

    guestos::set_timer(rdram.base(), kTimer, 1, 0, kQueue, 0x11);
    guestos::wait_for_external_message_for(rdram.base(), 20000);
    ASSERT_EQ(rdram.read32(kQueue + 0x08), 1u) << "the running Timer Thread fires";
    EXPECT_EQ(rdram.read32(kArray), 0x11u);

    guestos::game_exit_requested.exchange(1);
    guestos::set_timer(rdram.base(), kTimer + 0x20, 1, 0, kQueue, 0x22);
    guestos::wait_for_external_message_for(rdram.base(), 300);
    EXPECT_EQ(rdram.read32(kQueue + 0x08), 1u) << "a timer fired after the exit was requested";
}

} // namespace
