// One texture load as a display list issued it: recorded while the list runs and replayed
// into TMEM at the end of the frame, so that each draw's textures can be hashed from the
// TMEM contents it saw.
#pragma once

#include <cstdint>

#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

// The RDRAM image that loads read from (G_SETTIMG).
struct TextureImage {
    uint32_t address = 0;
    uint8_t fmt = 0;
    uint8_t siz = 0;
    uint16_t width = 0;  // in texels: the command's field plus one
};

struct LoadOperation {
    // The texture-dump descriptions name the three types "Tile", "Block" and "TLUT".
    enum class Type : uint32_t { Tile = 0, Block = 1, TLUT = 2 };

    Type type = Type::Tile;
    LoadTile tile;           // the descriptor after the load stored its coordinates
    TextureImage texture;    // the image the load read from
    uint8_t tileIndex = 0;
    // As the command gave them; for a block load lrt is dxt.
    uint16_t uls = 0;
    uint16_t ult = 0;
    uint16_t lrs = 0;
    uint16_t lrt = 0;
};

} // namespace RO64
