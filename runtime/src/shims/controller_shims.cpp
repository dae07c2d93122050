// libultra controller calls.
#include "runtime/src/controllers.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"

using runtime::guest_arg;

extern "C" {

// Argument 0, the message queue in libultra's osContInit, is not passed on; the guest gets 0
// whatever happens in cont_init.
void osContInit_recomp(uint8_t* rdram, recomp_context* ctx) {
    runtime::cont_init(rdram, guest_arg(rdram, ctx, 1), guest_arg(rdram, ctx, 2));
    runtime::set_result(ctx, 0);
}

void osContStartReadData_recomp(uint8_t* rdram, recomp_context* ctx) {
    runtime::cont_start_read_data(rdram);
    runtime::set_result(ctx, 0);
}

// Leaves the result register alone, as the libultra call returns void.
void osContGetReadData_recomp(uint8_t* rdram, recomp_context* ctx) {
    runtime::cont_get_read_data(rdram, guest_arg(rdram, ctx, 0));
}

} // extern "C"
