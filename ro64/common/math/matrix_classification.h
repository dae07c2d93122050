// Tests that sort the RSP's matrices into plain transforms, identities and projections that
// were multiplied with a view.
#pragma once

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// The w column is exactly (0, 0, 0, 1).
bool matrixIsAffine(const float4x4& m);
// Every element equals the identity's exactly.
bool matrixIsIdentity(const float4x4& m);
// m[3][3] is neither 0 (a pure perspective) nor 1 (an affine or orthographic matrix), within
// 1e-6: a perspective projection that already carries a view.
bool matrixIsMixedProjection(const float4x4& m);

} // namespace RO64
