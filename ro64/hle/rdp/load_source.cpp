/*
 * Turns a load's tile coordinates and texture image into a byte range and row shape by arithmetic
 * alone, without reading guest memory or checking its bounds.
 */
#include "ro64/hle/rdp/load_source.h"

namespace RO64 {

LoadSource loadSource(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image) {
    const uint32_t imageSiz = image.siz & 3u;
    const uint32_t tileSiz = tile.siz & 3u;
    LoadSource source;
    source.rgba32 = tileSiz == 3 && tile.fmt == 0;
    // Sizes count in half bytes (1 << siz) so that 4-bit texels work: 320 texels of size 2 give
    // 1280 >> 1 = 640 bytes.
    source.bytesPerRow = (uint32_t(image.width) << imageSiz) >> 1;

    const bool block = type == LoadOperation::Type::Block;
    const int64_t uls = block ? tile.uls : tile.uls >> 2;
    const int64_t ult = block ? tile.ult : tile.ult >> 2;
    const int64_t lrs = block ? tile.lrs : tile.lrs >> 2;
    const int64_t lrt = tile.lrt >> 2;
    source.start = image.address + uint64_t(ult) * source.bytesPerRow + ((uint64_t(uls) << imageSiz) >> 1);
    if (type == LoadOperation::Type::TLUT) {
        source.units = lrs - uls + 1;
        source.rows = lrt - ult + 1;
    } else {
        // A 64-bit word holds 16 texels of 4 bits, down to 2 of 32 bits.
        source.units = lrs < uls ? 0 : ((lrs - uls) >> (4 - tileSiz)) + 1;
        source.rows = block ? 1 : lrt - ult + 1;
    }
    if (!source.empty()) {
        // The last row adds only its own units, not a whole image row: 4 rows of 8 words at 640
        // bytes per row end 1984 bytes after the start.
        source.end = source.start + uint64_t(source.rows - 1) * source.bytesPerRow + uint64_t(source.units) * 8;
    } else {
        source.end = source.start;
    }
    return source;
}

} // namespace RO64
