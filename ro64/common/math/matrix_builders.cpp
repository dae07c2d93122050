/*
 * Writes the renderer's own matrices directly as rows, with the 3 × 3 identity cut from the 4 × 4
 * one and a translation starting as its copy.
 */
#include "ro64/common/math/matrix_builders.h"

#include <cmath>

namespace RO64 {

const float4x4& identityMatrix4() {
    static const float4x4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    return identity;
}

const float3x3& identityMatrix3() {
    static const float3x3 identity = toFloat3x3(identityMatrix4());
    return identity;
}

float4x4 matrixTranslation(float3 t) {
    float4x4 m = identityMatrix4();
    m[3] = float4(t, 1.0f);
    return m;
}

float3x3 matrixRotationX(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    // A row vector (0, 1, 0) comes out as row 1, so a quarter turn takes +Y to -Z.
    return {{1, 0, 0}, {0, c, -s}, {0, s, c}};
}

float3x3 matrixRotationY(float angle) {
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    return {{c, 0, s}, {0, 1, 0}, {-s, 0, c}};
}

} // namespace RO64
