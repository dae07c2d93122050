// What the TMEM-decode pass reads: per tile, the tile to decode and the size of the texture it
// fills; per dispatch, the tiles it covers.
// programs/texture_decode.hlsl reads these layouts.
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

// One tile of a decode batch, in the batch's structured buffer: its texture is decoded by
// 8 × 8 groups, row by row of groupsX.
struct TextureDecodeRecord {
    TextureDecodeCB tile;
    uint32_t groupsX = 0;
    uint32_t padding[3] = {0, 0, 0};
};
static_assert(sizeof(TextureDecodeRecord) == 48);

// The push constants of one dispatch: its group (x, y, z) is group y × dispatchWidth + x of the
// tile of record firstRecord + z, whose textures are at firstEntry + z in the batch's arrays.
struct TextureDecodeBatchCB {
    uint32_t firstRecord = 0;
    uint32_t firstEntry = 0;
    uint32_t dispatchWidth = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(TextureDecodeBatchCB) == 16);

// Tiles per batch: the size of the batch descriptor set's texture arrays, each within the
// per-stage limits of common devices.
constexpr uint32_t TextureDecodeBatchSize = 64;
// The widest dispatch: a power of two within the smallest group count Vulkan allows.
constexpr uint32_t TextureDecodeMaxDispatchWidth = 32768;

} // namespace RO64
