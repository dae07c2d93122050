/*
 * Checks which changes to the guest status register are accepted, by presetting a context, calling
 * cop0_status_write and comparing the register and the float state. Bits 0 and 8 to 15 change
 * freely, bit 26 also redirects the odd float registers, and a change to another tested bit ends
 * the process. The difference between old and new value decides, not which bits are set.
 */
#include <gtest/gtest.h>

#include "runtime/src/guest_interface.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"

namespace {

struct StatusCase {
    const char* name;
    uint32_t before;
    uint32_t write;
};

TEST(Cop0Status, InterruptEnableAndMaskBitsChangeFreely) {
    const StatusCase cases[] = {
        {"clear interrupt enable", 0xFF01u, 0xFF00u},
        {"set interrupt enable", 0xFF00u, 0xFF01u},
        {"clear all mask bits", 0xFF01u, 0x0001u},
        {"toggle one mask bit", 0xFF01u, 0xFD01u},
        {"same value", 0x2400FF01u, 0x2400FF01u},
    };
    for (const StatusCase& c : cases) {
        recomp_context ctx = test_support::fresh_context();
        // Stored directly, so the float fields keep their fresh state. In the same-value case bit
        // 26 is set before and after, and without a change f_odd stays on f0.
        ctx.status_reg = c.before;
        cop0_status_write(&ctx, c.write);
        EXPECT_EQ(cop0_status_read(&ctx), c.write) << c.name;
        EXPECT_EQ(ctx.f_odd, &ctx.f0.u32h) << c.name;
        EXPECT_EQ(ctx.mips3_float_mode, 0) << c.name;
    }
}

TEST(Cop0Status, FloatModeBitMovesTheOddFloatRegisters) {
    recomp_context ctx = test_support::fresh_context();
    cop0_status_write(&ctx, 0xFF01u | (1u << 26));
    EXPECT_EQ(ctx.f_odd, &ctx.f1.u32l);
    EXPECT_EQ(ctx.mips3_float_mode, 1);
    EXPECT_EQ(ctx.status_reg, 0xFF01u | (1u << 26));
    cop0_status_write(&ctx, 0xFF01u);
    EXPECT_EQ(ctx.f_odd, &ctx.f0.u32h);
    EXPECT_EQ(ctx.mips3_float_mode, 0);
    EXPECT_EQ(ctx.status_reg, 0xFF01u);
}

TEST(Cop0StatusDeathTest, OtherBitsEndTheProcessNamingOnlyThem) {
    const struct {
        uint32_t before;
        uint32_t write;
        const char* line;
    } cases[] = {
        {0xFF01u, 0xFF03u, "FAIL: unhandled status register bits changed: 0x00000002\n"},
        // The float-mode bit and the allowed bits are not named.
        {0xFF01u, 0xFE00u | (1u << 26) | (1u << 28), "FAIL: unhandled status register bits changed: 0x10000000\n"},
        {0x10000000u, 0x00000000u, "FAIL: unhandled status register bits changed: 0x10000000\n"},
    };
    for (const auto& c : cases) {
        recomp_context ctx = test_support::fresh_context();
        ctx.status_reg = c.before;
        // The death test runs the write in a child process, so the loop goes on. In the second
        // case old xor new is 0x14000101; without bit 26 and the allowed bits, 0x10000000 remains.
        EXPECT_DEATH(cop0_status_write(&ctx, c.write), test_support::literal(c.line));
    }
}

} // namespace
