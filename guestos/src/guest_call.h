// Calling into recompiled guest code at a guest address, resolved by the function table.
#pragma once

#include <cstdint>

#include <kestrune/recomp.h>

namespace guestos {

// A register record as a guest thread starts with it: all zero but the status word
// (0xFF01: interrupts enabled, all interrupt-mask bits set) and the odd-float pointer
// (upper half of float register 0, as for FR = 0).
void prepare_fresh_context(recomp_context& ctx);

// Calls the recompiled function at `guest_address` with a fresh register record whose
// r29 holds `stack_pointer` and r4 holds `argument`. An unknown address is fatal.
void call_guest_function(uint8_t* rdram, uint32_t guest_address, uint64_t stack_pointer, uint64_t argument);

} // namespace guestos
