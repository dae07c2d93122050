// Screen-space rectangles in the RDP's 10.2 fixed point (quarter pixels), with inclusive
// bounds; the rectangle type of draw areas, scissors and framebuffer regions.
#pragma once

#include <climits>
#include <cstdint>

#include "ro64/common/math/viewport.h"

namespace RO64 {

struct FixedRect {
    int32_t ulx = INT_MAX;
    int32_t uly = INT_MAX;
    int32_t lrx = INT_MIN;
    int32_t lry = INT_MIN;

    // The default rectangle is null: merging anything into it gives that thing.
    constexpr FixedRect() = default;
    constexpr FixedRect(int32_t ulx_, int32_t uly_, int32_t lrx_, int32_t lry_)
        : ulx(ulx_), uly(uly_), lrx(lrx_), lry(lry_) {}

    // The bounds of a viewport whose clip box is scaled by the four ratios (x, y, x, y;
    // 1, 1, -1, -1 is the plain box), ordered so that the result is never null.
    static FixedRect fromViewport(const Viewport& viewport, const int16_t clipRatios[4]);

    void reset() { *this = FixedRect(); }

    // Whole pixels: floored, or rounded up with ceil.
    constexpr int32_t left(bool ceil) const { return toPixels(ulx, ceil); }
    constexpr int32_t top(bool ceil) const { return toPixels(uly, ceil); }
    constexpr int32_t right(bool ceil) const { return toPixels(lrx, ceil); }
    constexpr int32_t bottom(bool ceil) const { return toPixels(lry, ceil); }
    constexpr int32_t width(bool ceilLeft, bool ceilRight) const { return right(ceilRight) - left(ceilLeft); }
    constexpr int32_t height(bool ceilTop, bool ceilBottom) const { return bottom(ceilBottom) - top(ceilTop); }

    constexpr bool isNull() const { return ulx > lrx || uly > lry; }
    constexpr bool isEmpty() const { return isNull() || ulx == lrx || uly == lry; }
    // Inclusive on every side; x and y in quarter pixels.
    constexpr bool contains(int32_t x, int32_t y) const {
        return !isNull() && ulx <= x && x <= lrx && uly <= y && y <= lry;
    }
    // No null test: a null r is contained when its corners happen to lie inside.
    constexpr bool fullyContains(const FixedRect& r) const {
        return r.ulx >= ulx && r.uly >= uly && r.lrx <= lrx && r.lry <= lry;
    }
    // Null when either is null or they do not overlap; rectangles that share an edge
    // intersect in that edge.
    FixedRect intersection(const FixedRect& r) const;
    void merge(const FixedRect& r);
    // Scaled to another resolution: the upper-left corner floored and the lower-right
    // corner rounded up, on whole pixels. The null rectangle stays null.
    FixedRect scaled(float xScale, float yScale) const;

    constexpr bool operator==(const FixedRect&) const = default;

private:
    static constexpr int32_t toPixels(int32_t v, bool ceil) {
        // Computed in 64 bits so that the null rectangle's INT_MAX does not overflow.
        return int32_t((int64_t(v) + (ceil ? 3 : 0)) >> 2);
    }
};

} // namespace RO64
