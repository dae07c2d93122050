/*
 * Builds and combines rectangles whose bounds are integers in quarter pixels, so 4 units make one
 * pixel.
 */
#include "ro64/common/math/fixed_rect.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

FixedRect FixedRect::fromViewport(const Viewport& viewport, const int16_t clipRatios[4]) {
    const float sx = viewport.scale.x;
    const float sy = viewport.scale.y;
    const float tx = viewport.translate.x;
    const float ty = viewport.translate.y;
    // With translate 160, scale 160 and ratios 1 and -1, the x edges are 0 and 320 pixels, stored
    // as 0 and 1280. The signs decide which edge is lower, so the result is sorted.
    const int32_t a = int32_t(std::lroundf((tx - float(clipRatios[0]) * sx) * 4.0f));
    const int32_t b = int32_t(std::lroundf((ty - float(clipRatios[1]) * sy) * 4.0f));
    const int32_t c = int32_t(std::lroundf((tx - float(clipRatios[2]) * sx) * 4.0f));
    const int32_t d = int32_t(std::lroundf((ty - float(clipRatios[3]) * sy) * 4.0f));
    return {std::min(a, c), std::min(b, d), std::max(a, c), std::max(b, d)};
}

FixedRect FixedRect::intersection(const FixedRect& r) const {
    if (isNull() || r.isNull()) {
        return FixedRect();
    }
    // Rectangles that do not meet give a lower bound beyond the upper one.
    return {std::max(ulx, r.ulx), std::max(uly, r.uly), std::min(lrx, r.lrx), std::min(lry, r.lry)};
}

void FixedRect::merge(const FixedRect& r) {
    ulx = std::min(ulx, r.ulx);
    uly = std::min(uly, r.uly);
    lrx = std::max(lrx, r.lrx);
    lry = std::max(lry, r.lry);
}

FixedRect FixedRect::scaled(float xScale, float yScale) const {
    // The null rectangle's bounds do not fit in pixels times a scale; it stays null.
    if (isNull()) {
        return FixedRect();
    }
    // Rounds outward to whole pixels: 13 is 3.25 pixels, cut to 3, scaled by 1.5 to 4.5, floored
    // to 4 and stored as 16.
    const auto lower = [](int32_t v, float scale) { return int32_t(std::floor(float(v >> 2) * scale)) * 4; };
    const auto upper = [](int32_t v, float scale) {
        return int32_t(std::ceil(float(toPixels(v, true)) * scale)) * 4;
    };
    return {lower(ulx, xScale), lower(uly, yScale), upper(lrx, xScale), upper(lry, yScale)};
}

} // namespace RO64
