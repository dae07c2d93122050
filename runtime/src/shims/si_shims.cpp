// The serial-interface DMA that libultra's controller-pak code starts.
#include "guestos/src/events.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"
#include "runtime/src/si_dma.h"

using runtime::guest_arg;

// a0 = direction (1 writes the guest block to the PIF RAM), a1 = the 64-byte guest buffer.
extern "C" void __osSiRawStartDma_recomp(uint8_t* rdram, recomp_context* ctx) {
    runtime::si_exchange(rdram, guest_arg(rdram, ctx, 0), guest_arg(rdram, ctx, 1));
    guestos::send_si_event();
    runtime::set_result(ctx, 0);
}
