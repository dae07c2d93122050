// The matrices the renderer builds itself: identities, a translation and the free camera's
// rotations.
#pragma once

#include "ro64/common/math/vector_math.h"

namespace RO64 {

const float4x4& identityMatrix4();
const float3x3& identityMatrix3();

// The identity with (t, 1) as row 3.
float4x4 matrixTranslation(float3 t);
// Rotations by an angle in radians: about Y, rows (cos, 0, sin), (0, 1, 0), (-sin, 0, cos);
// about X, rows (1, 0, 0), (0, cos, -sin), (0, sin, cos).
float3x3 matrixRotationX(float angle);
float3x3 matrixRotationY(float angle);

} // namespace RO64
