/*
 * Recovers camera data from perspective matrices by solving the product's elements for the unknown
 * factors. The split fills the view's z column first, because the projection's depth terms are
 * derived from it, and checks for failed divisions only at the end.
 */
#include "ro64/common/math/projection_matrix.h"

#include <algorithm>
#include <cmath>

#include "ro64/common/math/matrix_builders.h"

namespace RO64 {

void decomposeViewProjection(const float4x4& m, float4x4& view, float4x4& projection) {
    float4x4 v = identityMatrix4();
    float4x4 p = identityMatrix4();
    p[2].w = -1.0f;
    p[3].w = 0.0f;
    for (int i = 0; i < 4; ++i) {
        v[i].z = -m[i].w;
    }
    // Row 0 of the view has w = 0, so m[0].z is just v[0].z × p[2].z; a zero m[0].w therefore ends
    // in the fallback below.
    p[2].z = m[0].z / v[0].z;
    p[3].z = m[3].z - p[2].z * v[3].z;
    p[0].x = std::sqrt(m[0].x * m[0].x + m[1].x * m[1].x + m[2].x * m[2].x);
    p[1].y = std::sqrt(m[0].y * m[0].y + m[1].y * m[1].y + m[2].y * m[2].y);
    for (int i = 0; i < 4; ++i) {
        v[i].x = m[i].x / p[0].x;
        v[i].y = m[i].y / p[1].y;
    }
    // A division by zero leaves NaN (0 / 0) or an infinity; neither is a usable split.
    if (!allFinite(v) || !allFinite(p)) {
        view = identityMatrix4();
        projection = m;
        return;
    }
    view = v;
    projection = p;
}

float projectionNearPlane(const float4x4& m) {
    // With N = 1 and F = 3, m[2].z is -2 and m[3].z is -3, giving -3 / -3 = 1. A NaN quotient
    // yields the minimum.
    return std::max(1e-5f, (m[3].z + m[3].w) / (m[2].z + m[2].w));
}

float projectionFarPlane(const float4x4& m) {
    return std::max(1e-4f, (m[3].z - m[3].w) / (m[2].z - m[2].w));
}

float projectionFieldOfView(const float4x4& m) {
    return std::max(0.01f, 2.0f * std::atan(-m[2].w / m[1].y));
}

} // namespace RO64
