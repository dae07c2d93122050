// How far into TMEM a tile can sample: the bytes its rows reach against what TMEM holds for
// its kind of texture.
#pragma once

#include <cstdint>

#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

// The bytes from the tile's start that `width` × `height` texels reach.
int64_t tmemBytesReached(const LoadTile& tile, uint32_t width, uint32_t height);

// True when those bytes exceed 2048 for a 32-bit RGBA tile or a tile with a TLUT (which use
// half of TMEM), 4096 otherwise.
bool tileExceedsTMEM(const LoadTile& tile, uint32_t width, uint32_t height, bool tlut);

} // namespace RO64
