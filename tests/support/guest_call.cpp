/*
 * Builds a zeroed register record and calls a shim on it, spreading the arguments over registers
 * and guest stack words.
 */
#include "tests/support/guest_call.h"

#include <cstring>

namespace test_support {

recomp_context fresh_context() {
    recomp_context ctx;
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.status_reg = 0xFF01u;
    ctx.f_odd = &ctx.f0.u32h;
    return ctx;
}

GuestResult call_shim(ShimFunction shim, TestRdram& rdram, recomp_context& ctx,
                      std::initializer_list<uint32_t> arguments) {
    // A stack pointer already in the record is kept, including the one an earlier call put there.
    if (ctx.r29 == 0) {
        ctx.r29 = sext(kTestStackPointer);
    }
    uint64_t* registers[4] = {&ctx.r4, &ctx.r5, &ctx.r6, &ctx.r7};
    int i = 0;
    for (uint32_t a : arguments) {
        if (i < 4) {
            *registers[i] = sext(a);
        } else {
            // Stack words hold the plain 32 bits, without the registers' sign-extension.
            rdram.write32(static_cast<uint32_t>(ctx.r29) + 16u + 4u * static_cast<uint32_t>(i - 4), a);
        }
        ++i;
    }
    shim(rdram.base(), &ctx);
    return GuestResult{ctx.r2, ctx.r3};
}

} // namespace test_support
