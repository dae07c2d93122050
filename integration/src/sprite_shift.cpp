/*
 * Turns a sprite's placement into inclusive pixel bounds and picks a horizontal shift by counting
 * the columns each candidate leaves visible. choose_sprite_shift expects the extent that
 * sprite_extent gives for the same placement.
 */
#include "integration/src/sprite_shift.h"

#include <algorithm>

#include "integration/src/widescreen_frame.h"

namespace {

constexpr int32_t kScreenRight = 319;

// Width of the part of [left, right] that the game draws after shifting it by s and that
// the widened screen (-m .. 319 + m) shows.
int32_t visible_width(const SpriteExtent& e, int32_t s, int32_t m) {
    // The clip window 0..319 is moved back by s into unshifted coordinates. For a sprite at
    // -40..-9 with m = 53, s = 0 gives 0..-9, so 0 columns; s = 53 gives -40..-9, so 32.
    const int32_t c = std::max({e.left, -s, -m});
    const int32_t d = std::min({e.right, kScreenRight - s, kScreenRight + m});
    return d >= c ? d - c + 1 : 0;
}

} // namespace

SpriteExtent sprite_extent(const SpritePlacement& sprite) {
    SpriteExtent e;
    if (sprite.flags & kSpritePoint) {
        e.left = e.right = sprite.x;
    } else if (sprite.flags & kSpriteMirrored) {
        // The offset counts leftward here: x 100, offset -16 and width 32 give 85..116.
        e.right = sprite.x - sprite.xOffset;
        e.left = e.right - sprite.width + 1;
    } else {
        e.left = sprite.x + sprite.xOffset;
        e.right = e.left + sprite.width - 1;
    }
    e.top = sprite.y + sprite.yOffset;
    e.bottom = e.top + sprite.height - 1;
    return e;
}

int32_t choose_sprite_shift(const SpritePlacement& sprite, const SpriteExtent& e, int32_t m) {
    const bool point = (sprite.flags & kSpritePoint) != 0;
    if (!point && e.left >= 0 && e.right <= kScreenRight) return 0;
    if (e.right < -m || e.left > kScreenRight + m) return 0; // not visible even when widened
    if (point) {
        if (sprite.x >= 60 && sprite.x <= 259) return 0;
        return sprite.x < 160 ? m : -m;
    }
    const int32_t unshifted = visible_width(e, 0, m);
    const int32_t right_shift = visible_width(e, m, m);
    const int32_t left_shift = visible_width(e, -m, m);
    // A shift must beat staying put; equal shifts go right.
    if (right_shift > unshifted && right_shift >= left_shift) return m;
    if (left_shift > unshifted) return -m;
    return 0;
}
