// What the TMEM-decode pass pushes: the tile to decode and the size of the texture it fills.
// programs/texture_decode.hlsl reads this layout.
#pragma once

#include <cstdint>

namespace RO64 {

struct TextureDecodeCB {
    uint32_t resolution[2] = {0, 0}; // width and height in texels
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t address = 0; // the tile's start in TMEM, in bytes (its tmem field × 8)
    uint32_t stride = 0;  // bytes per TMEM row (its line field × 8)
    uint32_t tlut = 0;    // the other mode's TLUT bits: 0, 0x8000 or 0xC000
    uint32_t palette = 0;
};
static_assert(sizeof(TextureDecodeCB) == 32);

} // namespace RO64
