// The 64-bit hashes that identify a texture by what TMEM holds for it, and the key of a
// loaded replacement image.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "ro64/common/rdp/load_tile.h"
#include "ro64/common/rdp/tmem_size.h"

namespace RO64 {

using TMEMImage = std::span<const uint8_t, TMEMBytes>;

// The hash version under which textures are requested and cached. Older versions stay
// computable because packs name textures by the version they were made with:
// 1 one span from the tile's start to its last row's end, wrapping at the end of TMEM (at
//   2 KiB for 32-bit RGBA, with a second pass over the upper half), the whole palette;
// 2 rows one by one, without the gaps, when the line stride is wider than a row;
// 3 textures with a TLUT wrap at 2 KiB;
// 4 odd rows take their trailing partial word from its swapped position;
// 5 only the palette entries that the hashed texels index.
constexpr uint32_t CurrentTMEMHashVersion = 5;

// XXH3-64 of the texel bytes, the palette bytes when tlut (the other mode's TLUT bits) is
// not 0, then width, height, tlut, line, siz and fmt. Never reads outside the image: the
// few bytes that a rule reaches beyond TMEM's end (the swapped tail of a last odd row, the
// palette of a number above 15) hash as zeros, and a height of 0 hashes no texel bytes.
// No allocation.
uint64_t computeTMEMHash(TMEMImage tmem, const LoadTile& tile, uint16_t width, uint16_t height, int32_t tlut,
                         uint32_t version);

// XXH3-64 of the raw TMEM range [offset, offset + byteCount), bytes past TMEM's end as
// zeros, followed by offset and byteCount: the hash of a texture that is a TMEM region.
uint64_t computeTMEMRegionHash(TMEMImage tmem, uint16_t offset, uint16_t byteCount);

// XXH3-64 of the pack index's four little-endian bytes and the path: the key under which
// the texture cache keeps a loaded replacement image.
uint64_t hashReplacementKey(int32_t fileSystemIndex, std::string_view relativePath);

} // namespace RO64
