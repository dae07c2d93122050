// The guest's floating-point control register, set through libultra's __osSetFpcCsr.
#include <kestrune/guest_fpu.h>

#include "guestos/src/guest_fail.h"
#include "runtime/src/guest_interface.h"

extern "C" {

// Applies the new FCSR (rounding mode to the host, FS, enables) and returns the old one,
// as the library routine does.
void __osSetFpcCsr_recomp(uint8_t*, recomp_context* ctx) {
    const uint32_t value = static_cast<uint32_t>(ctx->r4);
    if (value & KG_FCSR_ENABLE_INEXACT)
        guestos::guest_fail(false, "__osSetFpcCsr: inexact-result exceptions cannot be enabled (0x%08X)\n", value);
    const uint32_t old = kg_fcsr_set(ctx, value);
    ctx->r2 = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(old)));
}

} // extern "C"
