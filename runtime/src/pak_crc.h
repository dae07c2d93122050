// The joybus data CRC of a 32-byte controller pak block.
#pragma once

#include <cstdint>
#include <span>

namespace runtime {

// 8-bit CRC, polynomial 0x85, initial value 0, no reflection and no final XOR, over the
// 32 bytes most significant bit first followed by 8 zero bits.
uint8_t pak_data_crc(std::span<const uint8_t, 32> block);

} // namespace runtime
