// The 10.2 rectangle that screen points reach: each point's pixel truncated for the upper-left
// corner and rounded up for the lower-right.
#pragma once

#include <cmath>

#include "ro64/common/math/fixed_rect.h"

namespace RO64 {

// Widens `bounds` by the point (x, y) in pixels. False, leaving it, for a point that is not
// finite (a vertex with w = 0) or whose quarter pixels would not fit in 32 bits.
inline bool extendScreenBounds(FixedRect& bounds, float x, float y) {
    constexpr float Limit = 268435456.0f;  // 2^28 pixels
    if (!(std::fabs(x) < Limit && std::fabs(y) < Limit)) {
        return false;
    }
    bounds.merge({int32_t(x * 4.0f), int32_t(y * 4.0f), int32_t(std::ceil(x) * 4.0f), int32_t(std::ceil(y) * 4.0f)});
    return true;
}

} // namespace RO64
