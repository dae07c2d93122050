// TMEM texels decoded on the CPU into 8-bit RGBA, following the RDP's layout of texture
// memory: the dumps' PNG files and the reference that the GPU decoder is held to.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/common/rdp/load_tile.h"
#include "ro64/textures/tmem_hash.h"

namespace RO64 {

// The TLUT modes: the other mode's high word AND 0xC000.
constexpr int32_t TLUTNone = 0;
constexpr int32_t TLUTRGBA16 = 0x8000;
constexpr int32_t TLUTIA16 = 0xC000;

// A 16-bit RGBA texel (5:5:5:1, red in the top bits) as (R, G, B, A) in 0 to 1.
float4 texelFromRGBA5551(uint16_t value);

// Texel (x, y) of a tile as (R, G, B, A) in 0 to 1. tmemAddress and lineBytes are the
// tile's start and row stride in bytes (its tmem and line fields times 8). Every TMEM
// access wraps inside TMEM (inside its lower half with a TLUT and for 32-bit RGBA), so any
// argument is safe; a line of 0 is a texture of one row repeated.
float4 sampleTMEMTexel(uint32_t x, uint32_t y, uint8_t siz, uint8_t fmt, uint32_t tmemAddress, uint32_t lineBytes,
                       int32_t tlut, uint8_t palette, TMEMImage tmem);

// Resizes pixels to width × height and fills it row by row from the top: R in bits 0-7,
// G in 8-15, B in 16-23, A in 24-31, so that each entry's bytes read R, G, B, A.
void decodeTMEMToRGBA32(TMEMImage tmem, const LoadTile& tile, uint32_t width, uint32_t height, int32_t tlut,
                        std::vector<uint32_t>& pixels);

} // namespace RO64
