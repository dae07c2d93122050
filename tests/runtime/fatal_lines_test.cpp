// Every fatal guest error ends the process with its one "FAIL: " line.
#include <gtest/gtest.h>

#include <functional>

#include "runtime/src/guest_interface.h"
#include "runtime/src/guest_memory_access.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

// One row of the table below: the call that must die, the exact text it must leave on stderr, and
// a label that tells which row failed.
struct FatalCase {
    const char* name;
    std::function<void()> run;
    const char* line;
};

TEST(FatalLinesDeathTest, EachFatalEntryWritesItsLine) {
    // Static storage lets the lambdas below use rdram and ctx with empty capture lists.
    static test_support::TestRdram rdram;
    static recomp_context ctx = test_support::fresh_context();
    // The two unaligned addresses each set a different one of the low two bits: 0x80000402 has
    // only bit 1, 0x80000001 only bit 0. A check that looked at just one bit would let one of them
    // through.
    const FatalCase cases[] = {
        {"break", [] { do_break(0x80012344u); }, "FAIL: break at 0x80012344\n"},
        {"switch", [] { switch_error("func_80023450", 0x80023468u, 0x800F0010u); },
         "FAIL: switch-case out of bounds in func_80023450 at 0x80023468 (table 0x800F0010)\n"},
        {"enqueue and yield", [] { __osEnqueueAndYield_recomp(rdram.base(), &ctx); },
         "FAIL: unreviewed libultra internal __osEnqueueAndYield reached\n"},
        {"enqueue thread", [] { __osEnqueueThread_recomp(rdram.base(), &ctx); },
         "FAIL: unreviewed libultra internal __osEnqueueThread reached\n"},
        {"raw pi dma", [] { __osPiRawStartDma_recomp(rdram.base(), &ctx); },
         "FAIL: unreviewed libultra internal __osPiRawStartDma reached\n"},
        {"pop thread", [] { __osPopThread_recomp(rdram.base(), &ctx); },
         "FAIL: unreviewed libultra internal __osPopThread reached\n"},
        {"unaligned word", [] { runtime::guest_word_pointer(rdram.base(), 0x80000402u); },
         "FAIL: unaligned word access 0x80000402\n"},
        {"unaligned word, low bit", [] { runtime::guest_word_pointer(rdram.base(), 0x80000001u); },
         "FAIL: unaligned word access 0x80000001\n"},
    };
    for (const FatalCase& c : cases) {
        // Each call runs in a child process, so the loop outlives it. EXPECT_DEATH takes a
        // pattern, in which the parentheses of the switch line are special, hence the pass through
        // literal.
        EXPECT_DEATH(c.run(), test_support::literal(c.line)) << c.name;
    }
}

TEST(FatalLinesDeathTest, FatalExitIsAnAbort) {
    // EXPECT_DEATH accepts any nonzero exit or signal; this pins the way of dying to SIGABRT.
    EXPECT_EXIT(do_break(0x80000000u), testing::KilledBySignal(SIGABRT), "FAIL: break");
}

TEST(GuestWordPointer, AlignedAddressesMapByTheirLow29Bits) {
    test_support::TestRdram rdram;
    EXPECT_EQ(reinterpret_cast<uint8_t*>(runtime::guest_word_pointer(rdram.base(), 0x80000400u)), rdram.base() + 0x400);
    // 0xA0000400 and 0x80000400 differ only above bit 28, so both map to offset 0x400.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(runtime::guest_word_pointer(rdram.base(), 0xA0000400u)), rdram.base() + 0x400);
    rdram.write32(0x80000800u, 0x11223344u);
    EXPECT_EQ(*runtime::guest_word_pointer(rdram.base(), 0x80000800u), 0x11223344u);
}

} // namespace
