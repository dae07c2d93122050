// Coprocessor 0 status word of a guest thread. Only the interrupt-enable bit, the
// interrupt-mask bits and the float-register mode may change.
#include "guestos/src/guest_fail.h"
#include "runtime/src/guest_interface.h"

namespace {
constexpr uint32_t kFloatModeBit = 1u << 26;
constexpr uint32_t kChangeableBits = 0xFF01u;
} // namespace

extern "C" uint32_t cop0_status_read(recomp_context* ctx) {
    return ctx->status_reg;
}

extern "C" void cop0_status_write(recomp_context* ctx, uint32_t value) {
    uint32_t changed = ctx->status_reg ^ value;
    if (changed & kFloatModeBit) {
        const bool fr = (value & kFloatModeBit) != 0;
        ctx->f_odd = fr ? &ctx->f1.u32l : &ctx->f0.u32h;
        ctx->mips3_float_mode = fr ? 1 : 0;
        changed &= ~kFloatModeBit;
    }
    if (changed & ~kChangeableBits) {
        guestos::guest_fail(false, "unhandled status register bits changed: 0x%08X\n", changed & ~kChangeableBits);
    }
    ctx->status_reg = value;
}
