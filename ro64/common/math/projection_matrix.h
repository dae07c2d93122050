// Reading a perspective projection: its split into a view and a projection, and estimates
// of its near plane, far plane and field of view.
#pragma once

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// Splits a view × projection product m (row vectors) into a view and a perspective
// (P[2][3] = -1, P[3][3] = 0, scales on the diagonal): the view's z column is m's negated
// w column, and its x and y columns are m's divided by the projection's x and y scales.
// When the split does not exist (an element would be infinite or NaN), the view is the
// identity and the projection is m itself.
void decomposeViewProjection(const float4x4& m, float4x4& view, float4x4& projection);

// Estimates for a perspective projection in row-vector form. For the usual one
// (m[2][3] = -1, m[3][3] = 0, m[2][2] = -(F + N) / (F - N), m[3][2] = -2FN / (F - N)) they
// give N and F. The near plane is at least 1e-5 and the far plane at least 1e-4.
float projectionNearPlane(const float4x4& m);
float projectionFarPlane(const float4x4& m);
// The vertical field of view in radians, at least 0.01.
float projectionFieldOfView(const float4x4& m);

} // namespace RO64
