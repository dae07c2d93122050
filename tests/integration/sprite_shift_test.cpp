// Sprite extents from the game's sprite record, and the shift that brings a sprite at the
// screen edge into the side extensions (margin 118, the 16:9 value).
#include <gtest/gtest.h>

#include "integration/src/sprite_shift.h"
#include "integration/src/widescreen_frame.h"

namespace {

// Checks two functions in a row: sprite_extent turns a sprite record into inclusive screen edges,
// and choose_sprite_shift picks 0, +m or -m from those edges. The screen's columns are 0 to 319,
// and the widened screen reaches from -118 to 437. Both tests are tables of cases built by
// placed().
constexpr int32_t m = 118;

// The vertical values are fixed, so every case has top 100 - 20 = 80 and bottom 80 + 40 - 1 = 119.
SpritePlacement placed(int16_t x, int16_t x_offset, uint16_t width, uint16_t flags = 0) {
    SpritePlacement s;
    s.x = x;
    s.y = 100;
    s.xOffset = x_offset;
    s.yOffset = -20;
    s.width = width;
    s.height = 40;
    s.flags = flags;
    return s;
}

// Unmirrored, left is 100 - 8 = 92 and right 92 + 16 - 1 = 107. Mirrored, right is 100 + 8 = 108
// and left 108 - 15 = 93. A point sprite ignores offset and width but keeps its height.
TEST(SpriteExtent, NormalMirroredAndPointSprites) {
    struct Case {
        SpritePlacement sprite;
        SpriteExtent expected;
    };
    const Case cases[] = {
        {placed(100, -8, 16), {92, 107, 80, 119}},
        {placed(100, -8, 16, kSpriteMirrored), {93, 108, 80, 119}}, // right = x - offset
        {placed(100, -8, 16, kSpritePoint), {100, 100, 80, 119}},
        {placed(100, -8, 16, kSpritePoint | kSpriteMirrored), {100, 100, 80, 119}},
        {placed(-30000, -30000, 65535), {-60000, 5534, 80, 119}}, // no 16-bit wrap
    };
    for (const Case& c : cases) {
        const SpriteExtent e = sprite_extent(c.sprite);
        EXPECT_EQ(e.left, c.expected.left) << "x " << c.sprite.x << " flags " << c.sprite.flags;
        EXPECT_EQ(e.right, c.expected.right) << "x " << c.sprite.x << " flags " << c.sprite.flags;
        EXPECT_EQ(e.top, c.expected.top);
        EXPECT_EQ(e.bottom, c.expected.bottom);
    }
}

// At x = -150 with width 33 the right end is -118, and adding 118 brings it to column 0; one pixel
// further left it would reach only -1, so the shift is 0. On the right, 437 - 118 = 319 is still
// visible and 438 - 118 = 320 is not. Point sprites shift below 60 and from 260 on, even where
// they are already on the screen.
TEST(SpriteShift, ChoosesTheShiftThatShowsMostOfTheSprite) {
    struct Case {
        const char* what;
        SpritePlacement sprite;
        int32_t shift;
    };
    const Case cases[] = {
        {"fully inside", placed(100, 0, 32), 0},
        {"touching both edges from inside", placed(0, 0, 320), 0},
        {"across the left edge", placed(-10, 0, 32), m},
        {"across the right edge", placed(300, 0, 32), -m},
        {"in the left band", placed(-100, 0, 32), m},
        {"in the right band", placed(400, 0, 32), -m},
        {"right end just inside the widened screen", placed(-150, 0, 33), m}, // right = -118
        {"right end just beyond it", placed(-151, 0, 33), 0},                 // right = -119
        {"left end just inside the widened screen", placed(437, 0, 8), -m},
        {"left end just beyond it", placed(438, 0, 8), 0},
        {"wider than the screen", placed(-200, 0, 720), 0}, // no shift shows more of it
        {"point sprite at 59", placed(59, 0, 0, kSpritePoint), m},
        {"point sprite at 60", placed(60, 0, 0, kSpritePoint), 0},
        {"point sprite at 259", placed(259, 0, 0, kSpritePoint), 0},
        {"point sprite at 260", placed(260, 0, 0, kSpritePoint), -m},
        {"point sprite at 10", placed(10, 0, 0, kSpritePoint), m},
        {"point sprite beyond the left band", placed(-119, 0, 0, kSpritePoint), 0},
        {"point sprite beyond the right band", placed(438, 0, 0, kSpritePoint), 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(choose_sprite_shift(c.sprite, sprite_extent(c.sprite), m), c.shift) << c.what;
    }
}

} // namespace
