// libultra event, RSP task and video-interface calls.
#include "guestos/src/events.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"

using runtime::guest_arg;

extern "C" {

// Arguments in libultra's order: event, queue, message. They are handed on as raw guest values,
// without the guest memory pointer.
void osSetEventMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::set_event_message(guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1), guest_arg(rdram, ctx, 2));
}

// The task stays in guest memory; only its guest address is handed over.
void osSpTaskStartGo_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::submit_rsp_task(rdram, guest_arg(rdram, ctx, 0));
}

void osViSetMode_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::vi_set_mode(rdram, guest_arg(rdram, ctx, 0));
}

// Unlike osSetEventMesg, the queue comes first here, then the message and the retrace count.
void osViSetEvent_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::vi_set_event(guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1), guest_arg(rdram, ctx, 2));
}

// The frame buffer is named by its guest address and nothing is copied here.
void osViSwapBuffer_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::vi_swap_buffer(guest_arg(rdram, ctx, 0));
}

void osViBlack_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::vi_black(guest_arg(rdram, ctx, 0));
}

void osViSetSpecialFeatures_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::vi_set_special_features(guest_arg(rdram, ctx, 0));
}

} // extern "C"
