/*
 * Classifies matrices by their w column or by whole-matrix equality; the first two tests are
 * exact, so one rounding error fails them.
 */
#include "ro64/common/math/matrix_classification.h"

#include <cmath>

#include "ro64/common/math/matrix_builders.h"

namespace RO64 {

bool matrixIsAffine(const float4x4& m) {
    return m[0].w == 0.0f && m[1].w == 0.0f && m[2].w == 0.0f && m[3].w == 1.0f;
}

bool matrixIsIdentity(const float4x4& m) { return m == identityMatrix4(); }

bool matrixIsMixedProjection(const float4x4& m) {
    constexpr float epsilon = 1e-6f;
    // A NaN in m[3][3] fails both comparisons and gives false.
    return std::fabs(m[3].w) >= epsilon && std::fabs(1.0f - m[3].w) >= epsilon;
}

} // namespace RO64
