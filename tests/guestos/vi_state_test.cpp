/*
 * Checks video retraces at three levels: the functions that compute a register block or edit a
 * control word, the ViModel that advances by one retrace per call, and the guest calls that fill
 * in its next state. The ViModel tests edit next(), call retrace() and then look at both the
 * returned ViRetrace and registers(), since the two are one retrace apart. The guest calls work on
 * one model shared by the process, so those tests read it under events_mutex() and count on no
 * retrace having run on it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "guestos/src/event_slots.h"
#include "guestos/src/events.h"
#include "guestos/src/video_interface.h"
#include "guestos/src/vi_state.h"
#include "tests/support/test_rdram.h"

namespace {

using namespace guestos;

// The guest address of the record; masking it with 0x1FFFFFFF leaves the offset 0x200000 into the
// test memory.
constexpr uint32_t kMode = 0x80200000u;

// A guest video mode record with distinct words.
void write_mode(test_support::TestRdram& rdram, uint32_t control) {
    // Words 10 to 14 belong to field 0 and words 15 to 19 to field 1. The two differ only in their
    // first word (0x500 or 0x1000) and their last (2 or 3), so origin and v_intr are what show
    // which field was read.
    const uint32_t words[20] = {0x02000000u, control, 0x280u, 0x03E52239u, 0x20Cu, 0xC15u, 0x0C150C15u,
                                0x006C02ECu, 0x400u, 0, 0x500u, 0x800u, 0x002501FFu, 0x000E0204u, 2u,
                                0x1000u, 0x800u, 0x002501FFu, 0x000E0204u, 3u};
    for (uint32_t i = 0; i < 20; ++i) {
        rdram.write32(kMode + 4 * i, words[i]);
    }
}

TEST(ViRegisters, ComputedFromTheStateAndFieldZeroOfItsMode) {
    test_support::TestRdram rdram;
    write_mode(rdram, 0x3016u);
    ViState state;
    // The state holds the mode as a host pointer, while the framebuffer below stays a guest
    // address.
    state.mode = rdram.base() + (kMode & 0x1FFFFFFFu);
    state.framebuffer = 0x80100000u;
    // Differs from the mode's 0x3016, so the status check shows that the state's own control word
    // is used.
    state.control = 0x3216u;
    const ViRegisters r = compute_vi_registers(state);
    EXPECT_EQ(r.status, 0x3216u);
    EXPECT_EQ(r.origin, 0x00100500u); // physical framebuffer + field 0's origin
    EXPECT_EQ(r.width, 0x280u);
    EXPECT_EQ(r.v_intr, 2u);
    EXPECT_EQ(r.v_current, 0u);
    EXPECT_EQ(r.burst, 0x03E52239u);
    EXPECT_EQ(r.v_sync, 0x20Cu);
    EXPECT_EQ(r.h_sync, 0xC15u);
    EXPECT_EQ(r.leap, 0x0C150C15u);
    EXPECT_EQ(r.h_start, 0x006C02ECu);
    EXPECT_EQ(r.v_start, 0x002501FFu);
    EXPECT_EQ(r.v_burst, 0x000E0204u);
    EXPECT_EQ(r.x_scale, 0x400u);
    EXPECT_EQ(r.y_scale, 0x800u);
    // Black is made by an empty horizontal range: h_start turns 0 while the state keeps its mode
    // and framebuffer.
    state.state = kViStateBlack;
    EXPECT_EQ(compute_vi_registers(state).h_start, 0u);
}

TEST(ViSpecialFeatures, EachBitInTableOrder) {
    test_support::TestRdram rdram;
    // The control word needs its 0x300 bits here, because feature 0x80 copies them from the mode.
    write_mode(rdram, 0x3316u);
    const uint8_t* mode = rdram.base() + (kMode & 0x1FFFFFFFu);
    // Features 0x01, 0x04 and 0x10 set one control bit and 0x02, 0x08 and 0x20 clear it again. The
    // clearing cases start from 0xF or 0x1F so that a neighbouring bit lost by mistake would show.
    const struct {
        uint32_t control;
        uint32_t features;
        bool with_mode;
        uint32_t expected;
    } cases[] = {
        {0x0, 0x01, true, 0x8},         {0xF, 0x02, true, 0x7},
        {0x0, 0x04, true, 0x4},         {0xF, 0x08, true, 0xB},
        {0x0, 0x10, true, 0x10},        {0x1F, 0x20, true, 0xF},
        {0x0, 0x03, true, 0x0},         // set 0x8, then clear it
        {0x3300, 0x40, true, 0x13000},  // clear 0x300, set 0x10000
        {0x10000, 0x80, true, 0x300},   // the mode's 0x300 bits come back
        {0x10000, 0x80, false, 0x0},    // no mode: nothing to take them from
        {0x3000, 0xC0, true, 0x3300},   // 0x40 then 0x80
    };
    for (const auto& c : cases) {
        EXPECT_EQ(apply_vi_special_features(c.control, c.features, c.with_mode ? mode : nullptr), c.expected)
            << std::hex << c.control << " " << c.features;
    }
}

TEST(ViModel, ChangesShowOneRetraceLaterAndScreenUpdatesOneBehindThat) {
    test_support::TestRdram rdram;
    write_mode(rdram, 0x3016u);
    ViModel vi;
    // next() is edited in place; nothing of it reaches registers() until a retrace takes it over.
    vi.next().mode = rdram.base() + (kMode & 0x1FFFFFFFu);
    vi.next().control = 0x3016u;
    vi.next().framebuffer = 0x80100000u;

    // A retrace first hands out the old register block as screen_update, then computes a new one
    // from the next state.
    const ViRetrace first = vi.retrace(true);
    EXPECT_EQ(first.screen_update, ViRegisters{}); // nothing computed before
    EXPECT_EQ(vi.registers().origin, 0x00100500u);
    EXPECT_EQ(vi.next().framebuffer, 0x80100000u); // the new next state starts as a copy

    vi.next().framebuffer = 0x80180000u; // swap during the retrace interval
    // Only the framebuffer and this bit are changed; the mode carries over from the copy, which is
    // why the origin still gets its 0x500.
    vi.next().state |= kViStateBlack;
    const ViRetrace second = vi.retrace(true);
    EXPECT_EQ(second.screen_update.origin, 0x00100500u); // the retrace before's block
    EXPECT_EQ(vi.registers().origin, 0x00180500u);
    EXPECT_EQ(vi.registers().h_start, 0u);

    // No edits before this one, so it only brings out the block that the second retrace computed.
    const ViRetrace third = vi.retrace(true);
    EXPECT_EQ(third.screen_update.origin, 0x00180500u);
    EXPECT_EQ(third.screen_update.h_start, 0u);
}

TEST(ViModel, DummyFramesAlternateUntilTheGameStarts) {
    ViModel vi;
    std::vector<uint32_t> framebuffers;
    for (int i = 0; i < 5; ++i) {
        const ViRetrace r = vi.retrace(false);
        ASSERT_TRUE(r.dummy_framebuffer.has_value());
        framebuffers.push_back(*r.dummy_framebuffer);
        EXPECT_FALSE(r.post_vi);
    }
    EXPECT_EQ(framebuffers, (std::vector<uint32_t>{0x80700000u, 0x80725800u, 0x80700000u, 0x80725800u, 0x80700000u}));
    // The dummy mode's registers: control 0x311E, origin = physical framebuffer + 0x280.
    EXPECT_EQ(vi.registers().status, 0x311Eu);
    // The fifth retrace used 0x80700000 again, so the registers show that buffer and not the
    // 0x80725800 of the fourth.
    EXPECT_EQ(vi.registers().origin, 0x00700280u);
    EXPECT_EQ(vi.registers().width, 0x140u);
    EXPECT_EQ(vi.registers().h_start, 0x006C02ECu);
    EXPECT_EQ(vi.registers().v_intr, 2u);
    // The first retrace with the game started already stops supplying a dummy buffer.
    EXPECT_FALSE(vi.retrace(true).dummy_framebuffer.has_value());
}

// Retraces (1-based, counted from the game's start) on which a VI message is due.
std::vector<int> vi_message_retraces(uint32_t retrace_count, bool set_event, int retraces) {
    ViModel vi;
    vi.retrace(false); // before the game starts: no VI messages, no countdown
    // Without an event the queue keeps its default, and no message may ever be due.
    if (set_event) {
        vi.next().vi_queue = 0x80300000u;
        vi.next().vi_message = 0x77;
        vi.next().retrace_count = retrace_count;
    }
    std::vector<int> due;
    for (int i = 1; i <= retraces; ++i) {
        const ViRetrace r = vi.retrace(true);
        if (r.post_vi) {
            EXPECT_EQ(r.vi_queue, 0x80300000u);
            EXPECT_EQ(r.vi_message, 0x77u);
            due.push_back(i);
        }
        // The countdown is back at 1 or more after each retrace, so the next decrement can't pass
        // below zero.
        EXPECT_GE(vi.countdown(), 1u);
    }
    return due;
}

TEST(ViModel, MessagesEveryRetraceCountFromTheFirstRetraceAfterStart) {
    EXPECT_EQ(vi_message_retraces(1, true, 4), (std::vector<int>{1, 2, 3, 4}));
    // The first started retrace posts at once and reloads the countdown: with a count of 2,
    // retrace 2 only counts down and retrace 3 posts again.
    EXPECT_EQ(vi_message_retraces(2, true, 7), (std::vector<int>{1, 3, 5, 7}));
    EXPECT_EQ(vi_message_retraces(3, true, 7), (std::vector<int>{1, 4, 7}));
    EXPECT_TRUE(vi_message_retraces(1, false, 4).empty()); // no queue set
}

TEST(ViModel, RetraceCountZeroBehavesAsOne) {
    // A count of 0 must not wrap the countdown and stop the messages.
    EXPECT_EQ(vi_message_retraces(0, true, 5), vi_message_retraces(1, true, 5));
}

TEST(VideoInterfaceCalls, WriteTheNextStateOnly) {
    test_support::TestRdram rdram;
    write_mode(rdram, 0x3316u);
    // Must come before the special features: it loads the control word that they then edit.
    vi_set_mode(rdram.base(), kMode);
    vi_swap_buffer(0x80100000u);
    vi_set_event(0x80300000u, 5, 2);
    vi_black(0x101); // low byte non-zero
    vi_set_special_features(0x40);
    std::lock_guard lock(events_mutex());
    ViModel& vi = vi_model_locked();
    // No retrace has run on the shared model, so the current state is still untouched.
    EXPECT_EQ(vi.current().mode, nullptr);
    const ViState& next = vi.next();
    EXPECT_EQ(next.mode, rdram.base() + 0x200000);
    EXPECT_EQ(next.framebuffer, 0x80100000u);
    EXPECT_EQ(next.vi_queue, 0x80300000u);
    EXPECT_EQ(next.vi_message, 5u);
    EXPECT_EQ(next.retrace_count, 2u);
    EXPECT_EQ(next.state, kViStateBlack);
    // The mode's 0x3316 loses 0x300 and gains 0x10000 through feature 0x40, giving 0x13016.
    EXPECT_EQ(next.control, 0x13016u);
}

TEST(VideoInterfaceCalls, BlackUsesOnlyTheLowByte) {
    vi_black(1);
    // The low byte of 0x100 is zero, so this turns black off; the call before it makes sure there
    // is a bit to clear.
    vi_black(0x100);
    std::lock_guard lock(events_mutex());
    EXPECT_EQ(vi_model_locked().next().state & kViStateBlack, 0u);
}

} // namespace
