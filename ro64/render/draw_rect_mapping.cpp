/*
 * Maps native rectangles to target pixels, once as a viewport and once as a scissor. Both pull
 * each horizontal edge toward its own anchor, multiply by the scale, then snap and shift the edges
 * that have an origin. The viewport rounds to the nearest pixel, while the scissor rounds its left
 * edge down and its right edge up.
 */
#include "ro64/render/draw_rect_mapping.h"

#include <cmath>

namespace RO64 {

namespace {

float anchor(uint16_t origin, int32_t fbWidth, float extPercentage) {
    if (origin >= NoHorizontalOrigin) {
        return float(fbWidth) * 0.5f;
    }
    // Origin 1024 on a width of 320 gives 320, and an extPercentage of 0.5 draws it halfway back
    // to the centre, to 240.
    const int32_t anchored = (int32_t(origin) * fbWidth) / 1024;
    return float(anchored) * extPercentage + (1.0f - extPercentage) * float(fbWidth / 2);
}

int32_t roundedAnchor(uint16_t origin, int32_t fbWidth, float extPercentage) {
    if (origin >= NoHorizontalOrigin) {
        return fbWidth / 2;
    }
    return int32_t(std::lroundf(anchor(origin, fbWidth, extPercentage)));
}

} // namespace

rhi::RenderViewport viewportFromRect(const FixedRect& rect, float4 scale, int32_t fbWidth, float horizontalScale,
                                     float extPercentage, float misalignment, uint16_t leftOrigin,
                                     uint16_t rightOrigin) {
    const float aL = anchor(leftOrigin, fbWidth, extPercentage);
    const float aR = anchor(rightOrigin, fbWidth, extPercentage);
    // A rectangle from 0 to 320 with no origins, a squeeze of 0.75 and a scale.x of 4 becomes 160
    // to 1120.
    float x = std::roundf(((float(rect.left(true)) - aL) * horizontalScale + aL) * scale.x);
    float r = std::roundf(((float(rect.right(true)) - aR) * horizontalScale + aR) * scale.x);
    const float y = std::roundf(float(rect.top(true)) * scale.y);
    const float b = std::roundf(float(rect.bottom(true)) * scale.y);
    if (leftOrigin < NoHorizontalOrigin) {
        // fmod cuts toward zero: with a scale.y of 3, 161 becomes 159 before the shift and -4
        // becomes -3.
        x = x - std::fmod(x, scale.y) - misalignment;
    }
    if (rightOrigin < NoHorizontalOrigin) {
        r = r - std::fmod(r, scale.y) - misalignment;
    }
    rhi::RenderViewport viewport;
    viewport.x = x;
    viewport.y = y;
    viewport.width = r - x;
    viewport.height = b - y;
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    return viewport;
}

rhi::RenderRect scissorFromRect(const FixedRect& rect, float4 scale, int32_t fbWidth, float horizontalScale,
                                float extPercentage, int32_t misalignment, uint16_t leftOrigin, uint16_t rightOrigin) {
    rhi::RenderRect scissor;
    if (rect.isNull()) {
        return scissor;
    }
    const float aL = float(roundedAnchor(leftOrigin, fbWidth, extPercentage));
    const float aR = float(roundedAnchor(rightOrigin, fbWidth, extPercentage));
    scissor.left = int32_t(std::floor(((float(rect.left(true)) - aL) * horizontalScale + aL) * scale.x));
    scissor.right = int32_t(std::ceil(((float(rect.right(true)) - aR) * horizontalScale + aR) * scale.x));
    scissor.top = int32_t(std::lroundf(float(rect.top(true)) * scale.y));
    scissor.bottom = int32_t(std::lroundf(float(rect.bottom(true)) * scale.y));
    // Edges anchored to an origin land on whole native pixels of the vertical scale.
    const int32_t step = int32_t(std::lroundf(scale.y));
    // step is 0 for a positive scale.y below one half, and the test avoids a modulo by zero.
    if (leftOrigin < NoHorizontalOrigin) {
        scissor.left = scissor.left - (step != 0 ? scissor.left % step : 0) - misalignment;
    }
    if (rightOrigin < NoHorizontalOrigin) {
        scissor.right = scissor.right - (step != 0 ? scissor.right % step : 0) - misalignment;
    }
    return scissor;
}

} // namespace RO64
