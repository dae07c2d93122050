// One texture tile that a draw call samples, with what the texture lookup needs to know
// about it: its descriptor, its texture's identity, the sampled size and bounds, and whether
// it samples a copy of a framebuffer instead of TMEM.
#pragma once

#include <cstdint>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/common/rdp/load_tile.h"

namespace RO64 {

struct CallTile {
    LoadTile loadTile;
    // 0 until requested; the tile-copy id for a tile copy; else the RDP's replacement hash.
    uint64_t textureHash = 0;
    uint16_t sampleWidth = 0;
    uint16_t sampleHeight = 0;
    uint16_t lineWidth = 0;  // texels per TMEM line
    uint32_t tlutMode = 0;   // other mode H AND 0xC000
    FixedRect sampledBounds;  // texels the primitives reach; grown as they are drawn
    uint8_t readsFramebuffer = 0;
    uint8_t usesTileCopy = 0;
    uint16_t tileCopyWidth = 0;
    uint16_t tileCopyHeight = 0;
    uint8_t tileCopyReinterpret = 0;
    uint8_t tileCopySiz = 0;
    uint8_t tileCopyFmt = 0;
    uint8_t tmemOverflow = 0;  // the tile can reach more bytes than TMEM holds
    uint8_t valid = 0;         // false for a tile with a zero line; every later stage skips it
};

} // namespace RO64
