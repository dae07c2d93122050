// Conversions between the N64's pixel encodings (RGBA8, RGBA5551, 16-bit depth) and the
// renderer's float colours and depths.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// The N64's floating-point depth (3-bit exponent, 11-bit mantissa, two ignored low bits) as
// a linear depth in [0, 1].
float depthFromN64(uint16_t z);
// R in bits 24-31 down to A in bits 0-7, each over 255.
float4 colorFromRGBA8(uint32_t rgba);
// Five bits a channel widened to eight; alpha 1 when bit 0 is set.
float4 colorFromRGBA5551(uint16_t rgba);
// Each channel clamped to [0, 1] and rounded to the nearest 255th, an exact half rounding
// down (NaN counts as 0); packed R << 24 | G << 16 | B << 8 | A.
uint32_t colorToRGBA8(float4 color);

} // namespace RO64
