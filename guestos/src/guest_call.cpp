/*
 * Enters recompiled guest code; each call builds its own register record on the host stack, so no
 * register values carry over between calls.
 */
#include "guestos/src/guest_call.h"

#include <cstring>

#include <kestrune/guest_fpu.h>

#include "guestos/src/function_table.h"

namespace guestos {

void prepare_fresh_context(recomp_context& ctx) {
    std::memset(&ctx, 0, sizeof(ctx));
    ctx.status_reg = 0xFF01u;
    ctx.mips3_float_mode = 0;
    // Points into ctx itself, so a copied record would still refer to the original.
    ctx.f_odd = &ctx.f0.u32h;
    ctx.fcsr = KG_FCSR_THREAD_DEFAULT;
}

void call_guest_function(uint8_t* rdram, uint32_t guest_address, uint64_t stack_pointer, uint64_t argument) {
    recomp_context ctx;
    prepare_fresh_context(ctx);
    ctx.r29 = stack_pointer;
    ctx.r4 = argument;
    recomp_func_t func = guest_function(guest_address);
    func(rdram, &ctx);
}

} // namespace guestos
