// Where a sprite lies on the 320-pixel screen, and how far to move it so that the game
// draws the part that becomes visible in the side extensions instead of clipping it.
#pragma once

#include <cstdint>

// The fields of the game's sprite record that place it.
struct SpritePlacement {
    int16_t x = 0;
    int16_t y = 0;
    int16_t xOffset = 0;
    int16_t yOffset = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint16_t flags = 0;
};

struct SpriteExtent {
    int32_t left = 0; // inclusive
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
};

SpriteExtent sprite_extent(const SpritePlacement& sprite);

// 0, +margin or -margin: the shift for which most of the sprite lies both inside the
// game's 0..319 clip window after the shift and inside the widened screen.
int32_t choose_sprite_shift(const SpritePlacement& sprite, const SpriteExtent& extent, int32_t margin);
