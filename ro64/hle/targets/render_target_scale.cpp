/*
 * Turns N64 sizes into internal ones by rounding each product to a whole pixel, and measures how
 * far a stretched width sits off the vertical scale's grid.
 */
#include "ro64/hle/targets/render_target_scale.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

namespace {

// The nearest whole number (halves away from zero), kept to 1..MaxScaledSize.
uint32_t scaledSize(float value) {
    const long rounded = std::lround(value);
    return uint32_t(std::clamp<long>(rounded, 1, MaxScaledSize));
}

} // namespace

float2 computeEvenWidthScale(uint32_t width, float2 scale) {
    if (width == 0) {
        return scale;
    }
    uint32_t scaled = scaledSize(float(width) * scale.x);
    // MaxScaledSize is even, so the largest odd size, 16383, still ends within the limit.
    if (scaled % 2 != 0) {
        scaled++;
    }
    return {float(scaled) / float(width), scale.y};
}

ScaledRect computeScaledRect(uint32_t width, uint32_t height, float2 scale) {
    ScaledRect rect;
    const uint32_t square = scaledSize(scale.y * float(width));
    rect.width = scaledSize(scale.x * float(width));
    rect.height = scaledSize(scale.y * float(height));
    // At least 1, because a scale that rounds to 0 would make the modulo below divide by zero.
    const uint32_t step = uint32_t(std::max<long>(1, std::lround(scale.y)));
    const uint32_t half = (rect.width > square ? rect.width - square : square - rect.width) / 2;
    // For width 320 at scale (4, 3) the widths are 1280 and 960, `half` is 160 and `step` 3,
    // giving 3 - 1 = 2; the outer modulo turns a full step into 0.
    rect.misalignment = (step - half % step) % step;
    return rect;
}

} // namespace RO64
