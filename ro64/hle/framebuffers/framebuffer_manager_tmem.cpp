// The framebuffer manager's TMEM regions and tile-copy lookups.

#include <algorithm>

#include "ro64/hle/framebuffers/framebuffer_manager.h"

namespace RO64 {

namespace {

// A 32-bit RGBA load uses TMEM as two halves; its upper-half regions lie this many words up.
constexpr uint32_t UpperHalfOffset = 256;
constexpr uint8_t RGBAFormat = 0;
constexpr uint8_t DepthFormat = 5;

uint32_t roundUpTo32(uint32_t value) { return uint32_t((uint64_t(value) + 31) & ~uint64_t(31)); }

bool intersects(const TMEMRegion& region, uint32_t start, uint32_t end) {
    return region.start < end && start < region.end;
}

// The ranges that a run of `length` words from `start` covers when addresses wrap at
// mask + 1: the part up to the wrap, then the rest from 0, never past where it began.
struct WrappedRanges {
    uint32_t count = 0;
    uint32_t start[2] = {0, 0};
    uint32_t end[2] = {0, 0};
};

// Expects a mask of the form 2^n - 1. With mask 511, a run of 20 words from 500 ends at 520 and
// gives [500, 512) and [0, 8).
WrappedRanges wrappedRanges(uint32_t start, uint32_t length, uint32_t mask) {
    WrappedRanges ranges;
    start &= mask;
    const uint64_t end = uint64_t(start) + length;
    const uint64_t limit = uint64_t(mask) + 1;
    ranges.start[0] = start;
    ranges.end[0] = uint32_t(std::min(end, limit));
    ranges.count = 1;
    if (end > limit) {
        ranges.start[1] = 0;
        // Stopping at the run's own start keeps words from being covered twice: 600 words from 500
        // under mask 511 give [500, 512) and [0, 500). From start 0 this range is empty, so
        // callers must accept that.
        ranges.end[1] = uint32_t(std::min<uint64_t>(end - limit, start));
        ranges.count = 2;
    }
    return ranges;
}

} // namespace

// Erases, trims or splits the regions that meet [start, end). An empty range, such as
// wrappedRanges can give, changes nothing.
void FramebufferManager::discardRange(uint32_t start, uint32_t end) {
    if (start >= end) {
        return;
    }
    for (auto it = regions.begin(); it != regions.end();) {
        TMEMRegion& region = *it;
        if (!intersects(region, start, end)) {
            ++it;
            continue;
        }
        if (start <= region.start && region.end <= end) {
            it = regions.erase(it);
            continue;
        }
        // A cut region no longer holds the framebuffer rectangle it described, but keeps its
        // tile-copy id and overlap flag.
        if (region.start < start && end < region.end) {
            // Discarding [40, 60) from [0, 100) leaves [0, 40) and this tail, [60, 100). The loop
            // goes on using `it` and `region` after the push_back, so the container must keep both
            // valid on insertion, as std::list does. The tail starts where the range ends, so the
            // loop later passes it untouched.
            TMEMRegion tail = region;
            tail.start = end;
            tail.region = TileCopyRegion();
            regions.push_back(tail);
            region.end = start;
        } else if (region.start < start) {
            region.end = start;
        } else {
            region.start = end;
        }
        region.region = TileCopyRegion();
        ++it;
    }
}

// Discards just the words named. Unlike insertTMEMRegions it adds no upper half, so a 32-bit load
// needs a separate discard there.
void FramebufferManager::discardTMEMRange(uint32_t start, uint32_t length, uint32_t mask) {
    const WrappedRanges ranges = wrappedRanges(start, length, mask);
    for (uint32_t i = 0; i < ranges.count; i++) {
        discardRange(ranges.start[i], ranges.end[i]);
    }
}

// Older regions under the new ones stay in place, but new ones go to the front, where findTileCopy
// meets them first. The tile-copy id and rectangle keep their defaults here. Pointers handed out
// in `targets` dangle once discardRange erases their regions.
void FramebufferManager::insertTMEMRegions(uint32_t framebufferAddress, uint32_t start, uint32_t length,
                                           uint32_t mask, bool rgba32, bool overlap,
                                           std::vector<TMEMRegion*>* targets) {
    if (targets != nullptr) {
        targets->clear();
    }
    const WrappedRanges ranges = wrappedRanges(start, length, mask);
    // Wrapping is worked out before the offset is added: 32 words from 240 under mask 255 give
    // [240, 256) and [0, 16), then [496, 512) and [256, 272) for the upper half.
    for (uint32_t offset : {0u, UpperHalfOffset}) {
        if (offset != 0 && !rgba32) {
            break;
        }
        for (uint32_t i = 0; i < ranges.count; i++) {
            if (ranges.start[i] >= ranges.end[i]) {
                continue;
            }
            TMEMRegion region;
            region.start = ranges.start[i] + offset;
            region.end = ranges.end[i] + offset;
            region.region.address = framebufferAddress;
            region.overlap = overlap;
            regions.push_front(region);
            if (targets != nullptr) {
                targets->push_back(&regions.front());
            }
        }
    }
}

void FramebufferManager::clearRegionOverlaps() {
    for (TMEMRegion& region : regions) {
        region.overlap = false;
    }
}

// Turns the RAM bytes [start, end) into a pixel rectangle; a `width` or `rows` of 0 is worked out
// from the range. `region` is written only on success. With 16-bit pixels and 640-byte rows, a
// start 1290 bytes in gives y0 = 2 and x0 = 10 / 2 = 5.
bool FramebufferManager::makeTileCopyRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end,
                                            uint32_t width, uint32_t rows, TileCopyRegion& region) const {
    const uint64_t bytesPerRow = framebuffer.bytesPerRow();
    const uint64_t pixelBytes = (1u << framebuffer.siz) >> 1;
    // 4-bit framebuffers have no whole-byte pixels to cut a rectangle from.
    if (pixelBytes == 0 || bytesPerRow == 0) {
        return false;
    }
    const uint64_t fbStart = framebuffer.startAddress;
    const uint64_t fbEnd = framebuffer.endAddress;
    uint64_t first = start;
    if (first < fbStart) {
        // A start below the framebuffer moves up by whole rows, which keeps its column: with
        // 640-byte rows, 900 against a framebuffer at 1000 becomes 1540.
        first += (fbStart - first + bytesPerRow - 1) / bytesPerRow * bytesPerRow;
    }
    if (first >= fbEnd) {
        return false;
    }
    const uint64_t last = std::min<uint64_t>(end, fbEnd);
    if (last <= first) {
        return false;
    }
    const uint64_t offset = first - fbStart;
    if (offset % pixelBytes != 0) {
        return false;
    }
    const uint64_t column = offset % bytesPerRow;
    const uint64_t y0 = offset / bytesPerRow;
    const uint64_t x0 = column / pixelBytes;
    uint64_t x1 = width != 0 ? x0 + width : x0 + (bytesPerRow - column) / pixelBytes;
    uint64_t y1;
    if (rows != 0) {
        y1 = y0 + rows;
    } else {
        const uint64_t count = std::max<uint64_t>(1, (end - first) / bytesPerRow);
        y1 = y0 + count;
        // Several rows that begin in the middle of a row run round the row ends, which no single
        // rectangle describes.
        if (count > 1 && column != 0) {
            return false;
        }
    }
    x1 = std::min<uint64_t>(x1, framebuffer.width);
    y1 = std::min({y1, uint64_t(framebuffer.height), (last - fbStart + bytesPerRow - 1) / bytesPerRow});
    if (y1 <= y0 || x1 <= x0) {
        return false;
    }
    region = TileCopyRegion();
    region.address = framebuffer.startAddress;
    region.siz = framebuffer.siz;
    region.fmt = framebuffer.fmt;
    region.x0 = uint32_t(x0);
    region.y0 = uint32_t(y0);
    region.x1 = uint32_t(x1);
    region.y1 = uint32_t(y1);
    // The requested width is kept even where x1 was clamped, because findTileCopy derives the row
    // width it checks from this field.
    region.width = width != 0 ? width : uint32_t(x1 - x0);
    region.ditherMode = framebuffer.dominantDitherMode();
    return true;
}

// Takes over a copy of the same rounded size that this frame has not used, or adds one under the
// highest id plus 1. Stamping lastUsedFrame keeps a second call in the frame from getting the same
// copy. A 100x30 request can reuse a 128x32 texture.
uint64_t FramebufferManager::nextTileCopyId(uint32_t width, uint32_t height) {
    const uint32_t capacityWidth = roundUpTo32(width);
    const uint32_t capacityHeight = roundUpTo32(height);
    uint64_t largest = 0;
    for (auto& [id, copy] : tileCopies) {
        largest = std::max(largest, id);
        if (copy.lastUsedFrame != frame && copy.textureWidth == capacityWidth &&
            copy.textureHeight == capacityHeight) {
            copy.width = width;
            copy.height = height;
            copy.lastUsedFrame = frame;
            return id;
        }
    }
    const uint64_t id = largest + 1;
    TileCopy& copy = tileCopies[id];
    copy.id = id;
    copy.width = width;
    copy.height = height;
    copy.lastUsedFrame = frame;
    return id;
}

// Picks the first region from the front that has a rectangle and holds the whole range, then
// checks its row width against the tile's. The resulting widths are in the tile's pixels, while
// siz and fmt are the copy's own.
TileCopyMatch FramebufferManager::findTileCopy(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz,
                                               uint8_t fmt, bool checkPalette, uint32_t palette) const {
    TileCopyMatch match;
    const bool rgba32 = siz == 3 && fmt == RGBAFormat;
    const TMEMRegion* holder = nullptr;
    for (const TMEMRegion& region : regions) {
        // Tested before the holder check so that the holder's own flag counts; regions behind the
        // holder are not looked at.
        if (region.overlap && intersects(region, tmemStart, tmemEnd)) {
            match.fromOverlap = true;
        }
        if (!region.region.isEmpty() && region.start <= tmemStart && tmemEnd <= region.end) {
            holder = &region;
            break;
        }
    }

    if (holder == nullptr) {
        // The palette may have come from a framebuffer even when the texels did not.
        if (checkPalette && !match.fromOverlap) {
            uint32_t paletteStart = 256;
            uint32_t paletteEnd = 512;
            if (rgba32) {
                paletteStart = tmemStart + UpperHalfOffset;
                paletteEnd = tmemEnd + UpperHalfOffset;
            } else if (siz == 0) {
                // A 4-bit tile uses one palette of 16 words in the upper half: palette 3 covers
                // [304, 320).
                paletteStart = (palette + 16) * 16;
                paletteEnd = (palette + 17) * 16;
            }
            for (const TMEMRegion& region : regions) {
                if (region.overlap && intersects(region, paletteStart, paletteEnd)) {
                    match.fromOverlap = true;
                    break;
                }
            }
        }
        return match;
    }

    // A region that holds the range but does not fit the tile gives no copy.
    TileCopyMatch none;
    none.fromOverlap = match.fromOverlap;
    const TileCopyRegion& source = holder->region;
    uint32_t width = source.x1 - source.x0;
    uint32_t rowWidth = source.width;
    // Colour and depth images of 16-bit pixels hold the same words.
    const bool colorAndDepth16 = source.siz == 2 && siz == 2 &&
                                 std::min(source.fmt, fmt) == RGBAFormat && std::max(source.fmt, fmt) == DepthFormat;
    bool reinterpret = source.siz == 1 || (source.fmt != fmt && !colorAndDepth16);
    if (source.siz == siz) {
        if (rowWidth != lineWidth) {
            return none;
        }
    } else if (source.siz > siz) {
        // A 32-bit copy read as 16-bit yields two pixels for each one, so a row width of 32 needs
        // a line width of 64.
        const uint32_t factor = 1u << (source.siz - siz);
        if (uint64_t(rowWidth) * factor != lineWidth) {
            return none;
        }
        width *= factor;
        rowWidth *= factor;
        reinterpret = true;
    } else {
        const uint32_t factor = 1u << (siz - source.siz);
        if (uint64_t(lineWidth) * factor != rowWidth) {
            return none;
        }
        width /= factor;
        rowWidth /= factor;
        reinterpret = true;
    }

    // A 32-bit tile needs both halves from one copy. Once a discard has cut or erased the upper
    // region, no range equals the holder's plus 256 and the lookup gives no copy.
    if (rgba32) {
        const bool upperHalf = std::any_of(regions.begin(), regions.end(), [holder](const TMEMRegion& region) {
            return region.tileCopyId == holder->tileCopyId && region.start == holder->start + UpperHalfOffset &&
                   region.end == holder->end + UpperHalfOffset;
        });
        if (!upperHalf) {
            return none;
        }
    }

    match.tileCopyId = holder->tileCopyId;
    match.width = width;
    match.height = source.y1 - source.y0;
    match.rowWidth = rowWidth;
    match.siz = source.siz;
    match.fmt = source.fmt;
    match.reinterpret = reinterpret;
    return match;
}

} // namespace RO64
