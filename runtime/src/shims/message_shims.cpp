// libultra message-queue calls.
#include "guestos/src/message_queues.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"

using runtime::guest_arg;

extern "C" {

// The message count is signed in libultra, hence the cast of the argument word.
void osCreateMesgQueue_recomp(uint8_t* rdram, recomp_context* ctx) {
    guestos::create_mesg_queue(rdram, guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1),
                               static_cast<int32_t>(guest_arg(rdram, ctx, 2)));
}

// The signed status keeps its bit pattern through the cast, so -1 is handed to set_result as
// 0xFFFFFFFF.
void osSendMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    const int32_t r = guestos::send_mesg(rdram, guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1), guest_arg(rdram, ctx, 2));
    runtime::set_result(ctx, static_cast<uint32_t>(r));
}

// Takes its arguments like osSendMesg; in libultra a jammed message goes to the front of the
// queue.
void osJamMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    const int32_t r = guestos::jam_mesg(rdram, guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1), guest_arg(rdram, ctx, 2));
    runtime::set_result(ctx, static_cast<uint32_t>(r));
}

// Argument 1 is the guest address that receives the message, not the message itself.
void osRecvMesg_recomp(uint8_t* rdram, recomp_context* ctx) {
    const int32_t r = guestos::recv_mesg(rdram, guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1), guest_arg(rdram, ctx, 2));
    runtime::set_result(ctx, static_cast<uint32_t>(r));
}

} // extern "C"
