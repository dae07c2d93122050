/*
 * Turns guest addresses into host pointers or physical addresses through the guestos helpers,
 * stopping on a word address that is not a multiple of four.
 */
#include "runtime/src/guest_memory_access.h"

#include "guestos/src/guest_fail.h"
#include "guestos/src/rdram.h"
#include "runtime/src/guest_args.h"
#include "runtime/src/guest_interface.h"

namespace runtime {

uint32_t* guest_word_pointer(uint8_t* rdram, uint32_t address) {
    if (address & 3u) {
        guestos::guest_fail(false, "unaligned word access 0x%08X\n", address);
    }
    return reinterpret_cast<uint32_t*>(guestos::rdram_pointer(rdram, address));
}

} // namespace runtime

extern "C" void osVirtualToPhysical_recomp(uint8_t* rdram, recomp_context* ctx) {
    // Zero extension leaves the upper half of r2 clear even when bit 31 is set.
    runtime::set_result_zero_extended(ctx, guestos::virtual_to_physical(runtime::guest_arg(rdram, ctx, 0)));
}
