// The guest calling convention of the exported shims, shown on shims whose work is
// complete: arguments from r4 to r7 and the stack, results sign- or zero-extended.
#include <gtest/gtest.h>

#include <cfenv>

#include "guestos/src/rdram.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"
#include "tests/support/death_text.h"
#include "tests/support/guest_call.h"
#include "tests/support/test_rdram.h"

namespace {

using test_support::call_shim;
using test_support::sext;

TEST(ShimConvention, ArgumentsComeFromRegistersThenStackWords) {
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    ctx.r29 = sext(0x80200000u);
    ctx.r4 = sext(0x80000010u);
    ctx.r5 = 0x11;
    ctx.r6 = sext(0xFFFFFFFFu);
    ctx.r7 = 0x80000000ull; // the upper half of a register is not part of the argument
    rdram.write32(0x80200010u, 0xA0A0A0A0u);
    rdram.write32(0x80200014u, 5);
    rdram.write32(0x80200018u, 6);
    rdram.write32(0x8020001Cu, 7);
    const uint32_t expected[8] = {0x80000010u, 0x11, 0xFFFFFFFFu, 0x80000000u, 0xA0A0A0A0u, 5, 6, 7};
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(runtime::guest_arg(rdram.base(), &ctx, i), expected[i]) << i;
    }
}

TEST(ShimConvention, VirtualToPhysicalTable) {
    const struct {
        uint32_t in;
        uint32_t out;
    } cases[] = {
        {0x80000400u, 0x00000400u}, {0xB0000000u, 0x10000000u}, {0xBFFFFFFFu, 0x1FFFFFFFu},
        {0x9FFFFFFCu, 0x1FFFFFFCu}, {0xC0000000u, 0xC0000000u}, {0x10000000u, 0x10000000u},
        {0x7FFFFFFFu, 0x7FFFFFFFu}, {0xFFFFFFFFu, 0xFFFFFFFFu},
    };
    test_support::TestRdram rdram;
    for (const auto& c : cases) {
        EXPECT_EQ(guestos::virtual_to_physical(c.in), c.out);
        recomp_context ctx = test_support::fresh_context();
        // The result is zero-extended: 0xC0000000 stays positive in the 64-bit register.
        EXPECT_EQ(call_shim(osVirtualToPhysical_recomp, rdram, ctx, {c.in}).r2, uint64_t{c.out}) << std::hex << c.in;
    }
}

TEST(ShimConvention, NoOpShimsLeaveTheResultRegisterAlone) {
    const test_support::ShimFunction quiet[] = {
        osInitialize_recomp,        osInvalDCache_recomp,     osInvalICache_recomp,      osWritebackDCache_recomp,
        osWritebackDCacheAll_recomp, osSpTaskLoad_recomp,     osSpTaskYield_recomp,      osSetIntMask_recomp,
        osCreatePiManager_recomp,   osCreateViManager_recomp, __osSpSetPc_recomp,        __osSiGetAccess_recomp,
        __osSiRelAccess_recomp,     __osDisableInt_recomp,    __osRestoreInt_recomp,
    };
    test_support::TestRdram rdram;
    for (auto shim : quiet) {
        recomp_context ctx = test_support::fresh_context();
        ctx.r2 = 0x1234;
        ctx.r3 = 0x5678;
        call_shim(shim, rdram, ctx, {0x80001000u, 0x10, 0, 0});
        EXPECT_EQ(ctx.r2, 0x1234u);
        EXPECT_EQ(ctx.r3, 0x5678u);
    }
    recomp_context ctx = test_support::fresh_context();
    ctx.r2 = 0x1234;
    EXPECT_EQ(call_shim(osSpTaskYielded_recomp, rdram, ctx, {0x80001000u}).r2, 0u);
}

// __osSetFpcCsr sets the guest's control word, rounding mode included, and returns the old
// word (sign-extended like every 32-bit result).
TEST(ShimConvention, SetFpcCsrAppliesTheValueAndReturnsTheOldOne) {
    test_support::TestRdram rdram;
    recomp_context ctx = test_support::fresh_context();
    ctx.fcsr = 0x81000800u;
    EXPECT_EQ(call_shim(__osSetFpcCsr_recomp, rdram, ctx, {0x01000001u}).r2, 0xFFFFFFFF81000800ull);
    EXPECT_EQ(ctx.fcsr, 0x01000001u);
    EXPECT_EQ(std::fegetround(), FE_TOWARDZERO);
    EXPECT_EQ(call_shim(__osSetFpcCsr_recomp, rdram, ctx, {0x01000800u}).r2, 0x01000001u);
    EXPECT_EQ(std::fegetround(), FE_TONEAREST);
}

} // namespace
