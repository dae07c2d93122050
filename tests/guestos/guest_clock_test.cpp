#include <gtest/gtest.h>

#include "guestos/src/guest_clock.h"
#include "guestos/src/timer_set.h"
#include "guestos/src/timers.h"

namespace {

using namespace guestos;

TEST(GuestClock, CountsAt46875PerMillisecond) {
    const struct {
        uint64_t ns;
        uint64_t count;
    } cases[] = {
        {0, 0},
        {999, 0},                        // below one microsecond: nothing
        {1000, 46},                      // 46.875 truncated
        {1000000, 46875},                // one millisecond
        {1000000000, 46875000},          // one second
        {1000999, 46875},                // sub-microsecond part dropped first
        {3600ull * 1000000000ull, 168750000000ull},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(count_from_elapsed_ns(c.ns), c.count) << c.ns;
    }
    // Back to time as the timers do it: whole microseconds, truncating.
    EXPECT_EQ(elapsed_ns_from_count(46875), 1000000u);
    EXPECT_EQ(elapsed_ns_from_count(46), 0u);
    EXPECT_EQ(elapsed_ns_from_count(47), 1000u);
    EXPECT_LE(elapsed_ns_from_count(count_from_elapsed_ns(20000000)), 20000000u);
}

TEST(GuestClock, LiveCountRisesAndTimeMatchesIt) {
    const uint64_t first = get_count();
    const uint64_t time = get_time();
    const uint64_t last = get_count();
    EXPECT_LE(first, time);
    EXPECT_LE(time, last);
    sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(2));
    EXPECT_GE(get_count(), last + 2 * 46875);
}

TEST(GuestClock, SleepUntilAPassedDeadlineReturns) {
    sleep_until(process_start_time());
    sleep_until(std::chrono::steady_clock::now() - std::chrono::hours(1));
    SUCCEED();
}

TEST(TimerArithmetic, DueCountsFromTheCountdownElseTheInterval) {
    EXPECT_EQ(timer_due(100, 0, 5000), 5100u);
    EXPECT_EQ(timer_due(100, 7, 5000), 5100u);
    EXPECT_EQ(timer_due(0, 7, 5000), 5007u); // periodic timer whose first expiry is one interval away
}

TEST(TimerArithmetic, WaitIsTruncatedToWholeMilliseconds) {
    // 20 ms of counts set at count 0, looked at right away: a 19 ms wait at most.
    const uint64_t due = timer_due(20 * 46875, 0, 0);
    EXPECT_EQ(timer_remaining_ns(due, 0), 20000000);
    EXPECT_EQ(timer_wait_ms(timer_remaining_ns(due, 1)), 19u);
    EXPECT_EQ(timer_wait_ms(999999), 0u);
    EXPECT_EQ(timer_wait_ms(1000000), 1u);
    EXPECT_EQ(timer_wait_ms(-5), 0u);
    EXPECT_LT(timer_remaining_ns(46875, 2000000), 0);
}

TEST(TimerArithmetic, TimersSetFarAheadStayAhead) {
    for (uint64_t due : {uint64_t(1) << 55, uint64_t(1) << 62, UINT64_MAX}) {
        EXPECT_GT(timer_remaining_ns(due, 5000000000ull), 0) << due;
    }
}

} // namespace
