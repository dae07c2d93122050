/*
 * Unpacks pixel and depth words into normalised floats and packs colours back into bytes. Each
 * conversion depends on its argument alone.
 */
#include "ro64/common/vi/color_conversions.h"

#include <algorithm>

namespace RO64 {

namespace {

// Repeating the top bits at the bottom makes the range reach both ends: 0 stays 0, 16 becomes 132
// and 31 becomes 255.
float channel5(uint32_t value) { return float((value << 3) | (value >> 2)) / 255.0f; }

uint32_t toByte(float c) {
    // A comparison with NaN is false, so NaN takes the 0 branch and never reaches the integer
    // cast.
    const float v = c > 0.0f ? std::min(255.0f * c, 255.0f) : 0.0f;
    const uint32_t i = uint32_t(v);
    // Fractions above one half round up; exactly one half stays down.
    return uint32_t((v - float(i)) * 1.9999999f) == 1 ? i + 1 : i;
}

} // namespace

float depthFromN64(uint16_t z) {
    const uint32_t exponent = z >> 13;
    const uint32_t mantissa = (z >> 2) & 0x7FFu;
    // Each exponent starts where the previous range ends, with finer steps towards the far end.
    // Exponent 0 starts at 0, exponent 1 at 0x20000, and exponent 7 with a full mantissa gives
    // 0x3FFFF, which is exactly 1. The unsigned subtraction may wrap, but the final addition
    // brings it back.
    const uint32_t value = (mantissa << (6 - std::min(exponent, 6u))) - (0x40000u >> exponent) + 0x40000u;
    return float(value) / 262143.0f;
}

float4 colorFromRGBA8(uint32_t rgba) {
    return float4(float(rgba >> 24), float((rgba >> 16) & 0xFF), float((rgba >> 8) & 0xFF), float(rgba & 0xFF)) /
           255.0f;
}

float4 colorFromRGBA5551(uint16_t rgba) {
    return {channel5((rgba >> 11) & 0x1Fu), channel5((rgba >> 6) & 0x1Fu), channel5((rgba >> 1) & 0x1Fu),
            (rgba & 1u) != 0 ? 1.0f : 0.0f};
}

uint32_t colorToRGBA8(float4 color) {
    return toByte(color.x) << 24 | toByte(color.y) << 16 | toByte(color.z) << 8 | toByte(color.w);
}

} // namespace RO64
