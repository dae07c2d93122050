// libultra thread calls.
#include "guestos/src/threads.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"

using runtime::guest_arg;

extern "C" {

// Arguments in libultra's order: thread, id, entry, entry argument, stack pointer, priority. Id
// and priority are signed there, so their words are cast back.
void osCreateThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::create_guest_thread(rdram, guest_arg(rdram, ctx, 0), static_cast<int32_t>(guest_arg(rdram, ctx, 1)),
                                 guest_arg(rdram, ctx, 2), guest_arg(rdram, ctx, 3), guest_arg(rdram, ctx, 4),
                                 static_cast<int32_t>(guest_arg(rdram, ctx, 5)));
}

void osStartThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::start_guest_thread(rdram, guest_arg(rdram, ctx, 0));
}

void osDestroyThread_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::destroy_guest_thread(rdram, guest_arg(rdram, ctx, 0));
}

// The signed priority goes through uint32_t only to fit set_result; its bits do not change.
void osGetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx) {
    runtime::set_result(ctx, static_cast<uint32_t>(guestos::get_thread_priority(rdram, guest_arg(rdram, ctx, 0))));
}

void osSetThreadPri_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::set_thread_priority(rdram, guest_arg(rdram, ctx, 0), static_cast<int32_t>(guest_arg(rdram, ctx, 1)));
}

// Takes no context, as it reads no guest argument and returns no result. The guestos:: qualifier
// below is needed: without it the function would call itself without end.
void pause_self(uint8_t* rdram) {
    guestos::pause_self(rdram);
}

} // extern "C"
