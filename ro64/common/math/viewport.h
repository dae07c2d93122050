// The RSP viewport in screen units: x and y in pixels, z in depth units.
#pragma once

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct Viewport {
    float3 scale;
    float3 translate;
};

static_assert(sizeof(Viewport) == 24);

} // namespace RO64
