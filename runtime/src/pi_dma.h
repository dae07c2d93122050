// Cartridge DMA from the ROM image into guest memory.
#pragma once

#include <cstdint>

namespace runtime {

void do_dma(uint8_t* rdram, uint32_t queue, uint32_t rdram_address, uint32_t device_address, uint32_t length,
            uint32_t direction);

} // namespace runtime
