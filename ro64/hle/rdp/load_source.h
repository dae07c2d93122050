// Where a texture load reads in guest memory: its start, the range that framebuffer checks
// compare, and the shape of the rows it copies.
#pragma once

#include <cstdint>

#include "ro64/common/rdp/load_operation.h"

namespace RO64 {

struct LoadSource {
    uint64_t start = 0;
    // The end that framebuffer checks compare; a palette load counts 8 bytes per entry.
    uint64_t end = 0;
    uint32_t bytesPerRow = 0;  // of the texture image
    // 64-bit words per row for block and tile loads, palette entries per row for TLUT loads.
    int64_t units = 0;
    int64_t rows = 0;
    bool rgba32 = false;  // a 32-bit RGBA tile, which splits TMEM into two halves

    // Lower-right coordinates before the upper-left ones load nothing.
    bool empty() const { return units <= 0 || rows <= 0; }
};

// The source of a load with the tile's stored coordinates: texels for a block load (whose
// lrt is dxt), 10.2 fixed point for tile and palette loads.
LoadSource loadSource(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image);

} // namespace RO64
