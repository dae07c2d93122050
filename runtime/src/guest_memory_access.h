// Guest address helpers of the exported interface.
#pragma once

#include <cstdint>

namespace runtime {

// Host pointer to the aligned guest word at `address`; a misaligned address is fatal.
uint32_t* guest_word_pointer(uint8_t* rdram, uint32_t address);

} // namespace runtime
