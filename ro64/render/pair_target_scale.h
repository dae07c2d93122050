// The scale a framebuffer pair's render targets are drawn at: the output's scale, halved for a
// framebuffer of at least one and a half times the VI's lines (a tall image the game scales down
// itself) when the scale is 2 or more, with its x aligned to the pair's width.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct PairTargetScale {
    float2 scale = {1.0f, 1.0f};
    uint32_t downsampleMultiplier = 1;
};

// `viHeight` 0 (no VI visible) counts tall framebuffers from 360 lines.
PairTargetScale pairTargetScale(uint32_t width, uint32_t height, uint32_t viHeight, float2 scale,
                                uint32_t downsampleMultiplier);

} // namespace RO64
