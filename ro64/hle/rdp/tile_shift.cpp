/*
 * Turns the low four bits of a shift into a power-of-two factor.
 */
#include "ro64/hle/rdp/tile_shift.h"

namespace RO64 {

float tileShiftScale(uint8_t shift) {
    shift &= 15;
    if (shift <= 10) {
        return 1.0f / float(1u << shift);
    }
    return float(1u << (16 - shift));
}

} // namespace RO64
