// How a render target's resolution scale turns N64 sizes into internal pixel sizes.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

// Internal sizes are kept between 1 and this on each axis.
constexpr uint32_t MaxScaledSize = 16384;

// The scale with its x component changed so that width × x is an even whole number: a
// 320-pixel frame at 1.5 stays at 1.5 (480), a 321-pixel one at 1.0 becomes 322 / 321. A
// width of 0 leaves the scale as it is.
float2 computeEvenWidthScale(uint32_t width, float2 scale);

struct ScaledRect {
    uint32_t width = 0;
    uint32_t height = 0;
    // How many internal pixels the scaled width's centred excess is off the grid of whole
    // N64 pixels at the vertical scale (the frame pipeline aligns its downsampling by it).
    uint32_t misalignment = 0;
};

// The internal size of a width × height framebuffer at the scale.
ScaledRect computeScaledRect(uint32_t width, uint32_t height, float2 scale);

} // namespace RO64
