// Safe points: calls that the recompiler places in the game's loops. Most return at
// once; every 1024th delivers the waiting external messages and lets a higher-priority
// thread run, and at the game's idle spin sites the thread waits briefly for a message.
#include <cstdlib>

#include "guestos/src/external_messages.h"
#include "guestos/src/scheduler.h"
#include "runtime/src/guest_interface.h"

namespace {

thread_local bool tl_busy = false;
thread_local uint32_t tl_calls = 0;

// Read once at process start: KESTRUNE_SPIN_IDLE (any value) keeps the idle sites spinning.
const bool g_idle_waits = std::getenv("KESTRUNE_SPIN_IDLE") == nullptr;

bool is_idle_site(uint32_t pc) {
    return pc == 0x800555B4u || pc == 0x8005619Cu || pc == 0x800561E8u || pc == 0x80056238u;
}

} // namespace

extern "C" void kestrune_safe_point(uint8_t* rdram, recomp_context* ctx, uint32_t pc) {
    if (tl_busy || (ctx->status_reg & 1u) == 0) {
        return;
    }
    if (g_idle_waits && is_idle_site(pc)) {
        // Host threads without a guest thread (the Game Start Thread) never deliver.
        if (guestos::current_thread() == 0) {
            return;
        }
        tl_busy = true;
        guestos::drain_external_messages(rdram);
        guestos::yield_if_outranked(rdram);
        guestos::wait_for_external_message_for(rdram, 1);
        guestos::drain_external_messages(rdram);
        guestos::yield_if_outranked(rdram);
        tl_busy = false;
        return;
    }
    if ((++tl_calls & 0x3FFu) != 0) {
        return;
    }
    if (guestos::current_thread() == 0) {
        return;
    }
    tl_busy = true;
    guestos::drain_external_messages(rdram);
    guestos::yield_if_outranked(rdram);
    tl_busy = false;
}
