// The RDP's framebuffer bookkeeping: framebuffer pairs opened and closed by image changes and
// by loads from what the current pair drew, TMEM regions that hold framebuffer data with the
// tile copies that stand in for them, and the hash of a background tile.
#include <algorithm>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "ro64/hle/rdp/load_source.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/textures/texture_replacement_lookup.h"

namespace RO64 {

namespace {

// Decides when the current framebuffer pair must end and which TMEM words hold framebuffer
// contents. Two flags, colorImageChanged and depthImageChanged, carry the state: checkImageOverlap
// raises them when a load reads what the pair drew, and checkFramebufferPair clears them once it
// has added the next pair. trackFramebufferLoad finds the framebuffer behind a load, registers its
// TMEM regions and links them to a queued or reused tile copy. isFramebufferTile and
// hashBackgroundTile work out a tile's source range without recording a load, though
// isFramebufferTile runs the same overlap check and so can end the pair.
bool rangesOverlap(uint64_t start, uint64_t end, uint64_t otherStart, uint64_t otherEnd) {
    // Both ranges leave out their end, so neighbours that touch do not overlap: 0 to 16 against 16
    // to 32 fails on 16 < 16.
    return start < otherEnd && otherStart < end;
}

// Saturates instead of wrapping, so an address past 32 bits cannot come out as a low one.
uint32_t clampAddress(uint64_t address) { return uint32_t(std::min<uint64_t>(address, UINT32_MAX)); }

} // namespace

void RDP::checkFramebufferPair() {
    if (!colorImageChanged && !depthImageChanged) {
        return;
    }
    // The pending draw call belongs to the old pair, so it is flushed before that pair is finished
    // and the new one added.
    state->flushDrawCall();
    state->finishFramebufferPair(colorImageChanged ? FramebufferPair::ColorImageChanged
                                                   : FramebufferPair::DepthImageChanged);
    state->writeWorkload().addFramebufferPair(colorImage.address, colorImage.fmt, colorImage.siz, colorImage.width,
                                              depthImage);
    colorImageChanged = false;
    depthImageChanged = false;
    state->updateDrawStatusAttribute(DrawAttribute::ColorImage);
}

// Tests a source range against the rows the pair has drawn, colour first, and depth only if colour
// did not match. A flag raised here stays set until the next checkFramebufferPair call adds the
// new pair.
void RDP::checkImageOverlap(uint64_t start, uint64_t end) {
    FramebufferPair& pair = state->writeWorkload().currentFramebufferPair();
    const FixedRect& drawn = pair.drawnBounds;
    if (drawn.isEmpty()) {
        return;
    }
    // Each step of siz doubles the pixel from 4 bits: width 320 at siz 2 gives 320 << 2 >> 1 = 640
    // bytes. Drawn rows 10 to 20 then cover bytes 6400 to 12800 from the image address.
    const uint64_t bytesPerRow = (uint64_t(pair.colorWidth) << pair.colorSiz) >> 1;
    const uint64_t colorStart = pair.colorAddress + uint64_t(std::max(0, drawn.top(false))) * bytesPerRow;
    const uint64_t rows = uint64_t(std::max(0, drawn.bottom(true) - drawn.top(false)));
    if (rangesOverlap(start, end, colorStart, colorStart + rows * bytesPerRow)) {
        colorImageChanged = true;
    } else if (pair.hasDepth() && !pair.depthWriteBounds.isEmpty()) {
        const FixedRect& depth = pair.depthWriteBounds;
        // Depth takes two bytes per pixel whatever colorSiz is, and its rows are as wide as the
        // colour image's.
        const uint64_t depthRowBytes = uint64_t(pair.colorWidth) * 2;
        const uint64_t depthStart = pair.depthAddress + uint64_t(std::max(0, depth.top(false))) * depthRowBytes;
        const uint64_t depthRows = uint64_t(std::max(0, depth.bottom(true) - depth.top(false)));
        if (rangesOverlap(start, end, depthStart, depthStart + depthRows * depthRowBytes)) {
            depthImageChanged = true;
        }
    }
    // A pending image change closes the pair here too, so that what the load records belongs
    // to the next pair.
    if (colorImageChanged || depthImageChanged) {
        state->flushDrawCall();
        state->finishFramebufferPair(colorImageChanged ? FramebufferPair::ColorImageRead
                                                       : FramebufferPair::DepthImageRead);
    }
}

void RDP::trackFramebufferLoad(uint32_t tmemAddress, uint32_t length, uint32_t mask, uint64_t start, uint64_t end,
                               uint32_t width, uint32_t rows, bool rgba32, bool makeCopy) {
    FramebufferManager& manager = state->framebufferManager;
    Framebuffer* framebuffer = manager.findLatest(clampAddress(start), clampAddress(end));
    if (framebuffer == nullptr || !state->ext.emulatorConfig->framebuffer.copyWithGPU) {
        return;
    }
    TileCopyRegion region;
    // Without a copy the regions are still inserted below, but with a null target list.
    const bool copy = makeCopy && manager.makeTileCopyRegion(*framebuffer, clampAddress(start), clampAddress(end),
                                                             width, rows, region);
    // Whether the load reads rows that the framebuffer was drawn to this frame.
    const uint64_t drawnEnd =
        uint64_t(framebuffer->startAddress) + uint64_t(framebuffer->frameHeight) * framebuffer->bytesPerRow();
    const bool overlap = rangesOverlap(start, end, framebuffer->startAddress, drawnEnd);
    manager.insertTMEMRegions(framebuffer->startAddress, tmemAddress, std::min(length, 512u), mask, rgba32, overlap,
                              copy ? &tileCopyTargets : nullptr);
    if (!copy) {
        return;
    }

    // Copies of one region are made once per manager frame and framebuffer modification.
    Framebuffer::TileCopyCache& cache = framebuffer->tileCopyCache;
    // Ids from an earlier frame or from before a modification must go, or a load would be linked
    // to a copy of old pixels.
    if (cache.frame != manager.currentFrame() || cache.stamp != framebuffer->modificationStamp) {
        cache.ids.clear();
        cache.frame = manager.currentFrame();
        cache.stamp = framebuffer->modificationStamp;
    }
    const uint64_t key = region.hash();
    uint64_t id = 0;
    // A second load of the same region finds the id here and queues no further operation.
    if (auto found = cache.ids.find(key); found != cache.ids.end()) {
        id = found->second;
    } else {
        id = manager.nextTileCopyId(region.x1 - region.x0, region.y1 - region.y0);
        state->pendingFramebufferOperations.push_back(FramebufferManager::makeTileCopyOperation(id, region));
        cache.ids.emplace(key, id);
    }
    for (TMEMRegion* target : tileCopyTargets) {
        target->region = region;
        target->tileCopyId = id;
    }
}

// Answers whether a load of this tile would read a framebuffer region that a tile copy can be made
// of. It inserts no regions and queues no copy.
bool RDP::isFramebufferTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    if (lrs < uls || !state->ext.emulatorConfig->framebuffer.copyWithGPU) {
        return false;
    }
    const LoadTile descriptor = withCoordinates(tiles[tile & 7u], uls, ult, lrs, lrt);
    const LoadSource source = loadSource(LoadOperation::Type::Tile, descriptor, textureImage);
    if (source.empty()) {
        return false;
    }
    checkImageOverlap(source.start, source.end);
    FramebufferManager& manager = state->framebufferManager;
    Framebuffer* framebuffer = manager.findLatest(clampAddress(source.start), clampAddress(source.end));
    if (framebuffer == nullptr) {
        return false;
    }
    TileCopyRegion region;
    // The line is in 64-bit words, which hold 16 texels at siz 0: 8 words at siz 2 make 8 << 2 =
    // 32 texels. With rgba32 the extra shift doubles the width.
    const uint32_t width = uint32_t(descriptor.line) << (4 - (descriptor.siz & 3u) + (source.rgba32 ? 1 : 0));
    return manager.makeTileCopyRegion(*framebuffer, clampAddress(source.start), clampAddress(source.end), width,
                                      uint32_t(source.rows), region);
}

// The result tells whether a replacement exists for the hash. The hash itself is written before
// that lookup, so it can be set when the result is false, but it is left untouched by the earlier
// exits.
bool RDP::hashBackgroundTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt, uint8_t siz,
                             uint8_t fmt, uint16_t load, uint16_t palette, uint64_t& hash) {
    if (uls > lrs) {
        return false;
    }
    const LoadTile descriptor = withCoordinates(tiles[tile & 7u], uls, ult, lrs, lrt);
    const LoadSource source = loadSource(LoadOperation::Type::Tile, descriptor, textureImage);
    if (source.empty()) {
        return false;
    }
    const uint64_t length = source.end - source.start;
    const uint8_t* bytes = state->fromRDRAM(source.start, length);
    if (bytes == nullptr) {
        return false;
    }
    XXH3_state_t xxh;
    XXH3_64bits_reset(&xxh);
    // The order and size of the values fed in are part of the hash: changing either would miss
    // replacements keyed by it.
    XXH3_64bits_update(&xxh, bytes, size_t(length));
    // The background's kind: the same bytes shown another way are another texture.
    XXH3_64bits_update(&xxh, &siz, sizeof(siz));
    XXH3_64bits_update(&xxh, &fmt, sizeof(fmt));
    XXH3_64bits_update(&xxh, &load, sizeof(load));
    XXH3_64bits_update(&xxh, &palette, sizeof(palette));
    hash = XXH3_64bits_digest(&xxh);
    TextureReplacementLookup* lookup = state->ext.replacementLookup;
    return lookup != nullptr && lookup->hasReplacement(hash);
}

} // namespace RO64
