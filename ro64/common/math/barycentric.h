// Barycentric coordinates of a point in a screen-space triangle, for picking triangles
// under the cursor.
#pragma once

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// (u, v) with p = a + u (b - a) + v (c - a). The point is inside when u ≥ 0, v ≥ 0 and
// u + v ≤ 1. A degenerate triangle gives infinities or NaNs.
constexpr float2 barycentric2D(float2 p, float2 a, float2 b, float2 c) {
    const float d = c.x * (a.y - b.y) + b.x * (c.y - a.y) + a.x * (b.y - c.y);
    const float u = (a.y * c.x - c.y * a.x + (c.y - a.y) * p.x + (a.x - c.x) * p.y) / d;
    const float v = (b.y * a.x - a.y * b.x + (a.y - b.y) * p.x + (b.x - a.x) * p.y) / d;
    return {u, v};
}

} // namespace RO64
