#include "runtime/src/stick_shaping.h"

#include <algorithm>
#include <cmath>

namespace runtime {

StickPosition shape_stick(float x, float y) {
    const float magnitude = std::min(1.0f, std::sqrt(x * x + y * y));
    const float angle = std::atan2(y, x);
    // Distance of the angle from the nearest axis, 0 to pi/4.
    float from_axis = std::fmod(angle + 6.2831855f, 1.5707964f);
    if (from_axis > 0.7853982f) {
        from_axis = 1.5707964f - from_axis;
    }
    // Radius of the octagonal gate in that direction (law of sines), scaled by the deflection.
    const float radius = std::sin(1.3941457f) * 82.0f / std::sin(3.1415927f - from_axis - 1.3941457f) * magnitude;
    StickPosition out;
    out.x = static_cast<int8_t>(static_cast<int>(std::cos(angle) * radius));
    out.y = static_cast<int8_t>(static_cast<int>(std::sin(angle) * radius));
    return out;
}

} // namespace runtime
