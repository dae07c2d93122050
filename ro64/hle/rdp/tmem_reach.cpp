/*
 * Measures how far a tile's rows reach into TMEM and compares that with the room its format has.
 */
#include "ro64/hle/rdp/tmem_reach.h"

#include <algorithm>

#include "ro64/common/rdp/tmem_size.h"

namespace RO64 {

int64_t tmemBytesReached(const LoadTile& tile, uint32_t width, uint32_t height) {
    const uint32_t sizeShift = std::min<uint32_t>(tile.siz, 2);
    return (int64_t(width) << sizeShift) / 2 + 8 * int64_t(tile.line) * (int64_t(height) - 1);
}

bool tileExceedsTMEM(const LoadTile& tile, uint32_t width, uint32_t height, bool tlut) {
    const bool rgba32 = tile.siz == 3 && tile.fmt == 0;
    const int64_t limit = (rgba32 || tlut) ? TMEMHalfBytes : TMEMBytes;
    return tmemBytesReached(tile, width, height) > limit;
}

} // namespace RO64
