// Cartridge DMA from the ROM image into guest memory.
#pragma once

#include <cstdint>

namespace runtime {

// Direction 0 reads `length` bytes from the cartridge at `device_address` into guest
// memory at `rdram_address` (guest byte order), then posts the PI completion message
// (word 0) to `queue`. Any other direction raises "ROM DMA write unimplemented". A range
// outside guest memory or outside the ROM image is a "FAIL: " line.
void do_dma(uint8_t* rdram, uint32_t queue, uint32_t rdram_address, uint32_t device_address, uint32_t length,
            uint32_t direction);

} // namespace runtime
