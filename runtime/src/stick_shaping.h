// The host's analog stick shaped into the console stick's octagonal range: full
// deflection reaches 82 on the axes and 69 on each axis at the diagonals.
#pragma once

#include <cstdint>

namespace runtime {

struct StickPosition {
    int8_t x = 0;
    int8_t y = 0;
};

// x and y nominally within [-1, 1]; inputs beyond the unit circle are clamped to it.
StickPosition shape_stick(float x, float y);

} // namespace runtime
