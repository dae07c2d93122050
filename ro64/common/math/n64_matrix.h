// N64 fixed-point matrices: reading them from RDRAM and changing single elements the way the
// RSP's matrix-modify command does.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// A 64-byte N64 matrix at its RDRAM location: sixteen signed integer halves, row after row,
// then the sixteen fraction halves in the same order. Each element is the s15.16 value
// (integer << 16 | fraction). RDRAM keeps 32-bit words in host order, so the two halves of
// each word appear swapped to a byte-wise reader.
float4x4 matrixFromN64(const uint8_t* rdramMatrix);

// Replace the integer half (or the fraction half) of element [row][column], keeping the
// other half as it stands in the float's s15.16 form.
void matrixSetN64Integer(float4x4& m, int32_t row, int32_t column, uint16_t value);
void matrixSetN64Fraction(float4x4& m, int32_t row, int32_t column, uint16_t value);

} // namespace RO64
