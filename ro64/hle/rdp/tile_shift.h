// The texture-coordinate scale of a tile's shift value.
#pragma once

#include <cstdint>

namespace RO64 {

// 2^-shift for shifts 0 to 10; shifts 11 to 15 scale up, by 32 down to 2.
float tileShiftScale(uint8_t shift);

} // namespace RO64
