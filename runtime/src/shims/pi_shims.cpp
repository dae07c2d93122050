// libultra cartridge DMA call.
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"
#include "runtime/src/pi_dma.h"

using runtime::guest_arg;

// Arguments 0 and 1, the message block and the priority in libultra, are not read. Device
// addresses 0x00001000 and 0xB0001000 both become 0x10001000, since the top four bits are
// replaced.
extern "C" void osPiStartDma_recomp(uint8_t* rdram, recomp_context* ctx) {
    const uint32_t direction = guest_arg(rdram, ctx, 2);
    // Cartridge offsets always land in the ROM window.
    const uint32_t device_address = (guest_arg(rdram, ctx, 3) & 0x0FFFFFFFu) | 0x10000000u;
    const uint32_t rdram_address = guest_arg(rdram, ctx, 4);
    const uint32_t length = guest_arg(rdram, ctx, 5);
    const uint32_t queue = guest_arg(rdram, ctx, 6);
    runtime::do_dma(rdram, queue, rdram_address, device_address, length, direction);
    runtime::set_result(ctx, 0);
}
