/*
 * Tests the set of armed timers, the arithmetic for their due counts and the guest record that
 * set_timer fills in. The set hands out the earliest entry, and timer_after_firing then decides
 * whether it is armed again. Entries are copies keyed by record address, so later writes to guest
 * memory do not affect what fires.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "guestos/src/timer_set.h"
#include "guestos/src/timers.h"
#include "tests/support/test_rdram.h"

namespace {

using namespace guestos;

std::vector<uint32_t> drain(TimerSet& set) {
    std::vector<uint32_t> order;
    while (!set.empty()) {
        order.push_back(set.take_earliest().timer);
    }
    return order;
}

TEST(TimerSet, EarliestFirstAndEqualDueTimesByRecordAddress) {
    TimerSet set;
    set.add({0x80200040u, 500, 0, 1, 1});
    set.add({0x80200080u, 100, 0, 1, 1});
    // Added after 0x80200040 with the same due count of 500, yet it comes out first because its
    // address is lower.
    set.add({0x80200020u, 500, 0, 1, 1});
    set.add({0x80200000u, 900, 0, 1, 1});
    EXPECT_EQ(drain(set), (std::vector<uint32_t>{0x80200080u, 0x80200020u, 0x80200040u, 0x80200000u}));
}

TEST(TimerSet, SettingAnArmedTimerAgainReplacesItsEntry) {
    TimerSet set;
    set.add({0x80200000u, 100, 0, 0x80300000u, 1});
    set.add({0x80200020u, 200, 0, 0x80300000u, 2});
    // If the old entry remained, the set would hold three and this timer would come out first, at
    // 100.
    set.add({0x80200000u, 300, 0, 0x80300000u, 3}); // re-armed later
    ASSERT_EQ(set.size(), 2u);
    const ActiveTimer first = set.take_earliest();
    EXPECT_EQ(first.timer, 0x80200020u);
    const ActiveTimer second = set.take_earliest();
    EXPECT_EQ(second.timer, 0x80200000u);
    EXPECT_EQ(second.due, 300u);
    EXPECT_EQ(second.message, 3u);
    EXPECT_TRUE(set.empty());
}

TEST(TimerSet, KeepsItsOwnCopiesWhateverTheGuestRecordHolds) {
    // The set never reads guest memory: what it fires is what was armed.
    test_support::TestRdram rdram;
    const uint32_t timer = 0x80200000u;
    TimerSet set;
    set.add({timer, 1000, 50, 0x80300000u, 0xAB});
    rdram.write32(timer + 0x18, 0x80399999u);
    rdram.write32(timer + 0x1C, 0xFFFF);
    const ActiveTimer fired = set.take_earliest();
    EXPECT_EQ(fired.queue, 0x80300000u);
    EXPECT_EQ(fired.message, 0xABu);
}

TEST(TimerSet, PeriodicTimersComeBackOneIntervalAfterFiring) {
    const ActiveTimer one_shot{0x80200000u, 1000, 0, 0x80300000u, 1};
    EXPECT_FALSE(timer_after_firing(one_shot, 1200).has_value());
    const ActiveTimer periodic{0x80200000u, 1000, 400, 0x80300000u, 1};
    const auto again = timer_after_firing(periodic, 1200); // fired late: the phase drifts
    ASSERT_TRUE(again.has_value());
    // Counted from the firing at 1200, not from the due count of 1000, which would give 1400.
    EXPECT_EQ(again->due, 1600u);
    EXPECT_EQ(again->interval, 400u);
    EXPECT_EQ(again->message, 1u);
}

// Due counts past 2^64 hold at the largest count instead of wrapping to one that is due
// at once; a periodic timer with such an interval fires once and then never again.
TEST(TimerSet, DueCountsSaturateInsteadOfWrapping) {
    constexpr uint64_t kMax = UINT64_MAX;
    // With now at 5, a countdown of kMax - 6 gives kMax - 1 and kMax - 5 reaches kMax exactly.
    // Anything larger would wrap, so it is held at kMax.
    const struct {
        uint64_t countdown, interval, now, due;
    } arms[] = {
        {kMax, 0, 5, kMax},
        {0, kMax, 5, kMax},
        {kMax - 5, 0, 5, kMax},
        {kMax - 6, 0, 5, kMax - 1},
        {100, kMax, 5, 105}, // the countdown decides the first expiry
    };
    for (const auto& a : arms) {
        EXPECT_EQ(timer_due(a.countdown, a.interval, a.now), a.due) << a.countdown << " " << a.interval;
    }
    const auto again = timer_after_firing({0x80200000u, 105, kMax, 0x80300000u, 1}, 105);
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->due, kMax);
    // One count is about 21.3 ns, so this distance does not fit in 64 bits as nanoseconds. The
    // result must stay large and positive, since a negative one would mean already due.
    EXPECT_GT(timer_remaining_ns(again->due, 1'000'000'000), int64_t{1} << 62) << "far in the future";
}

TEST(SetTimer, WritesTheGuestRecord) {
    test_support::TestRdram rdram;
    const uint32_t timer = 0x80200000u;
    // Reading the count on both sides brackets the moment set_timer used, so the due count can be
    // checked without knowing it exactly. With countdown 0 the interval of 9000 decides the first
    // expiry.
    const uint64_t before = get_count();
    set_timer(rdram.base(), timer, 0, 9000, 0x80300000u, 0x1234);
    const uint64_t after = get_count();
    uint64_t interval;
    uint64_t due;
    // The 64-bit fields are read as whole host values at offsets 0x08 and 0x10 of the record, not
    // joined from two guest words.
    std::memcpy(&interval, rdram.base() + 0x200008, 8);
    std::memcpy(&due, rdram.base() + 0x200010, 8);
    EXPECT_EQ(interval, 9000u);
    EXPECT_GE(due, before + 9000);
    EXPECT_LE(due, after + 9000);
    EXPECT_EQ(rdram.read32(timer + 0x18), 0x80300000u);
    EXPECT_EQ(rdram.read32(timer + 0x1C), 0x1234u);
}

} // namespace
