// The event, video-interface, clock, timer and controller shims as recompiled code calls
// them: arguments from r4 to r7 and the guest stack, results in r2 and r3.
#include <gtest/gtest.h>

#include <cstring>

#include "guestos/src/event_slots.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/video_interface.h"
#include "runtime/src/guest_interface.h"
#include "tests/support/fake_callbacks.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

using test_support::call_shim;
using test_support::sext;

// Reads a 64-bit timer field in host byte order straight from the backing memory. The mask turns a
// guest address such as 0x80200008 into the offset 0x200008.
uint64_t host_u64(test_support::TestRdram& rdram, uint32_t address) {
    uint64_t v;
    std::memcpy(&v, rdram.base() + (address & 0x1FFFFFFFu), 8);
    return v;
}

TEST(TimerShims, SetTimerTakesCountdownFromRegistersAndIntervalQueueMessageFromTheStack) {
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    const uint32_t timer = 0x80200000u;
    // countdown r6:r7 = 0:1000, interval = 2:3, queue, message
    call_shim(osGetCount_recomp, rdram, ctx, {});
    // The cast keeps only the low 32 bits of r2, so a sign-extended count cannot distort the lower
    // bound for the expiry.
    const uint64_t before = static_cast<uint32_t>(ctx.r2);
    // The 64-bit countdown takes the register pair r6:r7, so r5 is skipped and 0xDEAD must have no
    // effect. 64-bit values pass their high word first: the interval 2:3 becomes 0x200000003.
    const auto r = call_shim(osSetTimer_recomp, rdram, ctx, {timer, 0xDEAD, 0, 1000, 2, 3, 0x80300000u, 0x44});
    EXPECT_EQ(r.r2, 0u);
    EXPECT_EQ(host_u64(rdram, timer + 0x08), 0x200000003ull);
    // The expiry is absolute: the count at the call plus the countdown. The clock runs on after
    // the first reading, so the test checks bounds, with 46,875,000 counts of slack above.
    EXPECT_GE(host_u64(rdram, timer + 0x10), before + 1000);
    EXPECT_LT(host_u64(rdram, timer + 0x10), before + 1000 + 46875 * 1000ull);
    EXPECT_EQ(rdram.read32(timer + 0x18), 0x80300000u);
    EXPECT_EQ(rdram.read32(timer + 0x1C), 0x44u);

    // Countdown 0: the first expiry is one interval away.
    call_shim(osSetTimer_recomp, rdram, ctx, {timer, 0, 0, 0, 0, 5000, 0x80300000u, 0x45});
    EXPECT_EQ(host_u64(rdram, timer + 0x08), 5000u);
    EXPECT_GE(host_u64(rdram, timer + 0x10), before + 5000);
}

TEST(TimerShims, TimeSplitsTheCountOverR2AndR3) {
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    const auto count = call_shim(osGetCount_recomp, rdram, ctx, {});
    // Taken after the count, so its low word cannot be the smaller one unless it wraps in between.
    const auto time = call_shim(osGetTime_recomp, rdram, ctx, {});
    EXPECT_EQ(time.r2, 0u); // the high word stays 0 for the first 25 hours
    EXPECT_GE(static_cast<uint32_t>(time.r3), static_cast<uint32_t>(count.r2));
    // A 32-bit result sits sign-extended in its 64-bit register, so r3 must equal the extension of
    // its own low word.
    EXPECT_EQ(time.r3, sext(static_cast<uint32_t>(time.r3)));
}

TEST(EventShims, RegistrationAndVideoInterfaceCallsReadTheirRegisters) {
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    call_shim(osSetEventMesg_recomp, rdram, ctx, {9, 0x80300000u, 0x99});
    call_shim(osSetEventMesg_recomp, rdram, ctx, {5, 0x80300040u, 0x55});
    call_shim(osSetEventMesg_recomp, rdram, ctx, {7, 0x80300080u, 0x77}); // not an event the runtime posts
    call_shim(osViSetEvent_recomp, rdram, ctx, {0x80300100u, 0x11, 2});
    call_shim(osViSwapBuffer_recomp, rdram, ctx, {0x80100000u});
    call_shim(osViBlack_recomp, rdram, ctx, {1});
    call_shim(osViSetSpecialFeatures_recomp, rdram, ctx, {0x05});
    // Held to the end of the test, because the slots and the video state are read through _locked
    // accessors and next stays a reference into that state.
    std::lock_guard lock(guestos::events_mutex());
    EXPECT_EQ(guestos::event_slot_locked(guestos::kEventDp).queue, 0x80300000u);
    EXPECT_EQ(guestos::event_slot_locked(guestos::kEventDp).message, 0x99u);
    EXPECT_EQ(guestos::event_slot_locked(guestos::kEventSi).queue, 0x80300040u);
    // Event 7 was registered above and must not have landed in one of these slots. They are looked
    // up by type alone, so a registration left by an earlier test in the same process would show
    // here too.
    for (uint32_t type : {guestos::kEventTimer, guestos::kEventSp, guestos::kEventAi, guestos::kEventVi,
                          guestos::kEventPi}) {
        EXPECT_EQ(guestos::event_slot_locked(type).queue, 0u) << type;
    }
    const guestos::ViState& next = guestos::vi_model_locked().next();
    EXPECT_EQ(next.vi_queue, 0x80300100u);
    EXPECT_EQ(next.vi_message, 0x11u);
    EXPECT_EQ(next.retrace_count, 2u);
    EXPECT_EQ(next.framebuffer, 0x80100000u);
    EXPECT_EQ(next.state, guestos::kViStateBlack);
    EXPECT_EQ(next.control, 0xCu);
}

TEST(ControllerShims, InitReadsPatternAndStatusAddressesFromR5AndR6) {
    // No fixture resets the shared fakes here, so the test clears the pads itself and then makes
    // only controller 1 present.
    test_support::fake_pads() = {};
    test_support::fake_pads()[1].device_info = 1;
    test_support::register_fake_callbacks();
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    const auto r = call_shim(osContInit_recomp, rdram, ctx, {0x80300000u, 0x80200000u, 0x80200010u});
    EXPECT_EQ(r.r2, 0u);
    // Controller 1 is bit 1, hence 0x02. Status entries are 4 bytes long, so its type is at
    // 0x80200014, and the error byte of controller 0 is the last of the entry before it, at
    // 0x80200013.
    EXPECT_EQ(rdram.read8(0x80200000u), 0x02);
    EXPECT_EQ(rdram.read16(0x80200014u), 5);
    EXPECT_EQ(rdram.read8(0x80200013u), 8); // controller 0 absent
}

} // namespace
