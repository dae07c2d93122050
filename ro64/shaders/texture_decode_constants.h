// What the TMEM-decode pass reads: per tile, the tile to decode and the size of the texture it
// fills, with where its work groups start; per dispatch, the tiles it covers.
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

// One tile of a decode batch, in the batch's structured buffer. Its texture is decoded by the
// groups firstGroup up to the next tile's, row by row of groupsX 8 × 8 groups.
struct TextureDecodeRecord {
    TextureDecodeCB tile;
    uint32_t firstGroup = 0; // counted from the batch's first group
    uint32_t groupsX = 0;
    uint32_t padding[2] = {0, 0};
};
static_assert(sizeof(TextureDecodeRecord) == 48);

// The push constants of one dispatch over a batch: its records start at firstRecord in the
// structured buffer; the dispatch's group 0 is the batch's group groupBase.
struct TextureDecodeBatchCB {
    uint32_t firstRecord = 0;
    uint32_t recordCount = 0;
    uint32_t groupBase = 0;
    uint32_t padding = 0;
};
static_assert(sizeof(TextureDecodeBatchCB) == 16);

// Tiles per batch: the size of the batch descriptor set's texture arrays.
constexpr uint32_t TextureDecodeBatchSize = 256;
// Groups per dispatch: the smallest limit Vulkan allows.
constexpr uint32_t TextureDecodeMaxGroups = 65535;

} // namespace RO64
