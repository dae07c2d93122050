/*
 * Blends two matrices element by element, whole or by region, and measures how far apart they are,
 * without treating rotation specially.
 */
#include "ro64/common/math/matrix_interpolation.h"

#include <cmath>

namespace RO64 {

float4x4 matrixLerp(const float4x4& a, const float4x4& b, float t) { return a + (b - a) * t; }

float4x4 matrixLerpParts(const float4x4& a, const float4x4& b, bool translation, bool linear, bool wColumn,
                         float t) {
    // Elements outside the chosen parts keep b's exact value, free of the rounding that a + (b -
    // a) × t can add even at t = 1.
    float4x4 result = b;
    for (int r = 0; r < 4; ++r) {
        const bool blendXyz = r < 3 ? linear : translation;
        for (int c = 0; c < 4; ++c) {
            if (c < 3 ? blendXyz : wColumn) {
                result[r][c] = a[r][c] + (b[r][c] - a[r][c]) * t;
            }
        }
    }
    return result;
}

float matrixDifference(const float4x4& a, const float4x4& b) {
    float sum = 0.0f;
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            sum += std::fabs(a[r][c] - b[r][c]);
        }
    }
    return sum;
}

} // namespace RO64
