// One RDP tile descriptor as the display lists set it: how a texture lies in TMEM and how it is sampled.
#pragma once

#include <cstdint>

namespace RO64 {

// Coordinates are 10.2 fixed point, except after a block load, where uls and ult are
// texel units, lrs is the last texel index and lrt is dxt.
struct LoadTile {
    uint8_t fmt = 0;     // format: RGBA, YUV, CI, IA, I
    uint8_t siz = 0;     // texel size: 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit
    uint16_t line = 0;   // row stride in 64-bit TMEM words
    uint16_t tmem = 0;   // start in 64-bit TMEM words
    uint8_t palette = 0; // palette number of 4-bit textures
    uint8_t cms = 0;
    uint8_t cmt = 0;
    uint8_t masks = 0;
    uint8_t maskt = 0;
    uint8_t shifts = 0;
    uint8_t shiftt = 0;
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

} // namespace RO64
