// The serial-interface DMA between a guest buffer and the PIF RAM image, which runs the
// joybus commands of a block written with its control bit set.
#pragma once

#include <array>
#include <cstdint>

#include "runtime/src/joybus.h"

namespace runtime {

// Under the SI lock: direction 1 copies 64 guest bytes from `address` into the PIF RAM
// and, when bit 0 of byte 63 is set, runs the commands; any other direction copies the
// PIF RAM out to the guest buffer. A buffer outside guest memory is a "FAIL: " line.
// Posts no event (the caller does, after the lock is released).
void si_exchange(uint8_t* rdram, uint32_t direction, uint32_t address);

} // namespace runtime
