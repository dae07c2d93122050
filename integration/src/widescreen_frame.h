// What the game hooks record of one game frame for the display-list rewrite.
#pragma once

#include <cstdint>
#include <vector>

// One call of the game's sprite dispatcher.
struct SpriteCall {
    uint32_t caller = 0;    // guest address of the call instruction
    uint32_t listBegin = 0; // display-list write pointer when the sprite began
    uint32_t listEnd = 0;   // ... and when it ended: its commands lie in [listBegin, listEnd)
    int32_t left = 0;       // true extent in screen pixels, inclusive, before any shift
    int32_t right = 0;
    int32_t top = 0;
    int32_t bottom = 0;
    uint16_t flags = 0;     // the sprite record's flag word
    int32_t shift = 0;      // pixels added to the sprite's x for the game's own drawing
    uint32_t object = 0;    // guest address of the object being drawn
    bool screenSpace = false;
};

// Sprite record flag bits.
constexpr uint16_t kSpritePoint = 0x2000;
constexpr uint16_t kSpriteMirrored = 0x8000;

// One game frame as the hooks saw it.
struct WidescreenFrame {
    uint32_t displayList = 0; // display-list write pointer when the frame began
    bool floorSeen = false;   // the court floor was drawn in this frame
    int32_t cameraX = 0;
    std::vector<SpriteCall> spriteCalls; // in call order
    int32_t clamp = 0;        // camera clamp, filled in by the rewrite
};
