/*
 * Chooses a framebuffer pair's scale and downsample multiplier, reducing both for tall
 * framebuffers before the width alignment.
 */
#include "ro64/render/pair_target_scale.h"

#include <algorithm>

#include "ro64/hle/targets/render_target_scale.h"

namespace RO64 {

PairTargetScale pairTargetScale(uint32_t width, uint32_t height, uint32_t viHeight, float2 scale,
                                uint32_t downsampleMultiplier) {
    PairTargetScale result;
    result.scale = scale;
    result.downsampleMultiplier = downsampleMultiplier;
    // With 240 VI lines the limit is 360: a 480-line framebuffer at scale 4, multiplier 2 gets 2
    // and 1 before alignment.
    const uint32_t tallFrom = viHeight != 0 ? (viHeight * 3) >> 1 : 360;
    if (height >= tallFrom && scale.y >= 2.0f) {
        result.scale = {std::max(scale.x / 2.0f, 1.0f), std::max(scale.y / 2.0f, 1.0f)};
        result.downsampleMultiplier = std::max(1u, downsampleMultiplier >> 1);
    }
    result.scale = computeEvenWidthScale(width, result.scale);
    return result;
}

} // namespace RO64
