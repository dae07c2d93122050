/*
 * Converts between N64 s15.16 halves and floats. A full read joins the two halves of each element
 * and scales the result, while a single-half edit turns the float back into bits, replaces sixteen
 * of them and converts again.
 */
#include "ro64/common/math/n64_matrix.h"

#include <cmath>
#include <cstring>

namespace RO64 {

namespace {

constexpr float kFixedOne = 65536.0f;
constexpr float kFixedStep = 1.52587890625e-05f; // 2^-16

uint16_t rdramHalf(const uint8_t* base, uint32_t index) {
    uint16_t value;
    // The XOR swaps the halves within a word: index 0 reads bytes 2-3 and index 1 reads bytes 0-1.
    std::memcpy(&value, base + ((index * 2) ^ 2), sizeof(value));
    return value;
}

float fromFixed(uint32_t bits) { return float(int32_t(bits)) * kFixedStep; }

// The element's s15.16 bits, truncated toward zero. Values outside the s15.16 range (a
// product of matrices may leave it) saturate rather than overflow the conversion.
uint32_t toFixed(float value) {
    const float scaled = std::trunc(value * kFixedOne);
    // Written as a negation so that NaN lands here too.
    if (!(scaled > -2147483648.0f)) {
        return std::isnan(scaled) ? 0u : 0x80000000u;
    }
    if (scaled >= 2147483648.0f) {
        return 0x7FFFFFFFu;
    }
    return uint32_t(int32_t(scaled));
}

} // namespace

float4x4 matrixFromN64(const uint8_t* rdramMatrix) {
    float4x4 m;
    for (uint32_t i = 0; i < 16; ++i) {
        const uint32_t integer = rdramHalf(rdramMatrix, i);
        const uint32_t fraction = rdramHalf(rdramMatrix + 32, i);
        // For -1.5 the halves are 0xFFFE and 0x8000; together 0xFFFE8000 is -98304, and -98304 /
        // 65536 = -1.5.
        m[i / 4][i % 4] = fromFixed(integer << 16 | fraction);
    }
    return m;
}

void matrixSetN64Integer(float4x4& m, int32_t row, int32_t column, uint16_t value) {
    float& element = m[row][column];
    element = fromFixed(uint32_t(value) << 16 | (toFixed(element) & 0xFFFFu));
}

void matrixSetN64Fraction(float4x4& m, int32_t row, int32_t column, uint16_t value) {
    float& element = m[row][column];
    element = fromFixed((toFixed(element) & 0xFFFF0000u) | value);
}

} // namespace RO64
