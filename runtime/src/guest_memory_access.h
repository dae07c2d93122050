// Guest address helpers of the exported interface.
#pragma once

#include <cstdint>

namespace runtime {

// 0x80000000 to 0xBFFFFFFF map to their low 29 bits; all other addresses are returned unchanged.
uint32_t virtual_to_physical(uint32_t address);

// Host pointer to the aligned guest word at `address`; a misaligned address is fatal.
uint32_t* guest_word_pointer(uint8_t* rdram, uint32_t address);

} // namespace runtime
