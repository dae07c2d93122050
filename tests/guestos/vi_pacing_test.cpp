#include <gtest/gtest.h>

#include <vector>

#include "guestos/src/vi_pacing.h"

namespace {

using namespace guestos;

constexpr uint64_t kMs = 1000000;

TEST(ViPacing, RetracesAreDueEverySixtiethOfASecond) {
    EXPECT_EQ(vi_deadline_ns(0), 0u);
    EXPECT_EQ(vi_deadline_ns(1), 16666000u); // microseconds, the division in integers
    EXPECT_EQ(vi_deadline_ns(60), 1000000000u);
    EXPECT_EQ(vi_deadline_ns(61), 1016666000u);
}

TEST(ViPacing, NextRetraceIsTheFirstOneAfterNow) {
    EXPECT_EQ(vi_next_counter(0), 1u);
    EXPECT_EQ(vi_next_counter(16 * kMs), 1u);
    EXPECT_EQ(vi_next_counter(16666667), 2u);
    EXPECT_EQ(vi_next_counter(1000 * kMs), 61u);
    for (uint64_t now : {uint64_t{0}, 5 * kMs, uint64_t{16666667}, 999 * kMs, uint64_t{123456789}}) {
        EXPECT_GT(vi_deadline_ns(vi_next_counter(now)) + 1000, now) << now;
    }
}

TEST(ViPacing, SleepsOnlyTowardsADeadlineLessThanTwoSecondsAhead) {
    EXPECT_EQ(vi_sleep_target_ns(100 * kMs, 90 * kMs), 100 * kMs);
    EXPECT_FALSE(vi_sleep_target_ns(100 * kMs, 100 * kMs)); // due now
    EXPECT_FALSE(vi_sleep_target_ns(100 * kMs, 150 * kMs)); // passed
    EXPECT_EQ(vi_sleep_target_ns(2099 * kMs, 100 * kMs), 2099 * kMs);
    EXPECT_FALSE(vi_sleep_target_ns(2100 * kMs, 100 * kMs)); // 2 s or more ahead
}

// Runs the pacing loop on a simulated clock: each pass sleeps to its target (waking
// `wake_late_ns` after it) and `stall` is added once, after pass `stall_after`.
std::vector<uint64_t> simulate(int passes, uint64_t wake_late_ns, int stall_after, uint64_t stall) {
    std::vector<uint64_t> pass_times;
    uint64_t now = 0;
    uint64_t counter = 0;
    for (int i = 0; i < passes; ++i) {
        if (const auto target = vi_sleep_target_ns(vi_deadline_ns(counter), now)) {
            now = *target + wake_late_ns;
        }
        counter = vi_next_counter(now);
        pass_times.push_back(now);
        now += 50000; // the pass's own work
        if (i == stall_after) {
            now += stall;
        }
    }
    return pass_times;
}

TEST(ViPacing, SixtyPassesASecondWithoutDrift) {
    const auto times = simulate(601, 100000, -1, 0);
    EXPECT_GE(times.back(), 9900 * kMs);
    EXPECT_LE(times.back(), 10001 * kMs);
}

TEST(ViPacing, AStallSkipsTheMissedRetracesInsteadOfBursting) {
    const auto times = simulate(40, 100000, 10, 3000 * kMs);
    // Right after the stall one pass runs at once; every pass after the next one waits for the next slot.
    for (size_t i = 13; i < times.size(); ++i) {
        EXPECT_GE(times[i] - times[i - 1], 16 * kMs) << i;
    }
}

} // namespace
