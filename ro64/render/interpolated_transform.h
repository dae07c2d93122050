// The record that blends one transform (a view or a world matrix) between the previous
// workload and the current one: which parts may be blended, the decompositions of the two
// matrices, the motion at the last match and the transform of the previous workload it
// continues. Workload matching fills it; its behaviour lives with frame interpolation.
#pragma once

#include <cstdint>

#include "ro64/common/math/transform_decomposition.h"
#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct InterpolatedTransform {
    DecomposedTransform decompositions[2];
    float4 translationDelta;
    uint8_t currentSlot = 0;
    bool interpolateTranslation = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    uint8_t decompose = 1;
    uint32_t prevIndex = 0;
    bool matched = false;
};

} // namespace RO64
