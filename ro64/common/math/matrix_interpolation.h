// Element-wise blends and distances of matrices, for frame interpolation.
#pragma once

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// a + (b - a) × t for every element.
float4x4 matrixLerp(const float4x4& a, const float4x4& b, float t);
// Starts from b and blends towards it from a only the chosen parts: `linear` the x, y, z
// of rows 0 to 2, `translation` the x, y, z of row 3, `wColumn` the w of every row.
float4x4 matrixLerpParts(const float4x4& a, const float4x4& b, bool translation, bool linear, bool wColumn,
                         float t);
// The sum of the absolute differences of the sixteen elements.
float matrixDifference(const float4x4& a, const float4x4& b);

} // namespace RO64
