// libultra clock and timer calls.
#include "guestos/src/timers.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"

using runtime::guest_arg;

namespace {
// Rebuilds a 64-bit argument passed as two words, high word first: 1 and 2 give
// 0x0000000100000002. The cast must come before the shift, as shifting a 32-bit value by 32 is
// undefined.
uint64_t join_words(uint32_t high, uint32_t low) {
    return (static_cast<uint64_t>(high) << 32) | low;
}
} // namespace

extern "C" {

void osGetCount_recomp(uint8_t*, recomp_context* ctx) {
    runtime::set_result_zero_extended(ctx, static_cast<uint32_t>(guestos::get_count()));
}

void osGetTime_recomp(uint8_t*, recomp_context* ctx) {
    runtime::set_result64(ctx, guestos::get_time());
}

// Argument 1 is skipped because a 64-bit argument starts at an even word: countdown takes 2 and 3,
// interval 4 and 5.
void osSetTimer_recomp(uint8_t* rdram, recomp_context* ctx) {
    const uint64_t countdown = join_words(guest_arg(rdram, ctx, 2), guest_arg(rdram, ctx, 3));
    const uint64_t interval = join_words(guest_arg(rdram, ctx, 4), guest_arg(rdram, ctx, 5));
    guestos::set_timer(rdram, guest_arg(rdram, ctx, 0), countdown, interval, guest_arg(rdram, ctx, 6),
                       guest_arg(rdram, ctx, 7));
    runtime::set_result(ctx, 0);
}

} // extern "C"
