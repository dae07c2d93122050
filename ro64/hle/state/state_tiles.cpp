// The tiles a draw call samples: how many its combiner and other modes read, how much of
// TMEM each can reach, whether it samples a copy of a framebuffer, and which native sampler
// can stand in for the RDP's addressing.
#include <algorithm>

#include "ro64/hle/rdp/combiner_inputs.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rdp/tile_shift.h"
#include "ro64/hle/rdp/tmem_reach.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

// Texels an axis samples: the tile's span when it clamps or has no mask, then at most the mask.
uint16_t sampleSize(uint16_t ul, uint16_t lr, uint8_t mask, uint8_t cm) {
    int32_t span = 0xFFFF;
    if (mask == 0 || (cm & 2) != 0) {
        span = std::max(1, (int32_t(lr) - int32_t(ul) + 4) / 4);
    }
    const int32_t maskSize = mask != 0 ? (1 << mask) : 0xFFFF;
    return uint16_t(std::min({maskSize, span, 0xFFFF}));
}

// A clamped axis with a mask repeats fully only when it spans exactly the mask's texels.
bool axisRepeatsFully(uint16_t ul, uint16_t lr, uint8_t mask, uint8_t cm) {
    if (mask == 0 || (cm & 2) == 0) {
        return true;
    }
    return int64_t((uint32_t(lr) + 4) >> 2) - int64_t(uint32_t(ul) >> 2) == (int64_t(1) << mask);
}

// 0 wrap, 1 mirror, 2 clamp.
uint32_t samplerClass(uint32_t cm) { return cm == 0 ? 0 : (cm == 1 ? 1 : 2); }

} // namespace

void State::deriveTiles() {
    const bool copyWithGPU = ext.emulatorConfig->framebuffer.copyWithGPU;
    Workload& workload = writeWorkload();
    DrawData& data = workload.drawData;
    const uint32_t otherModeH = drawCall.otherModeH();

    uint32_t count = 0;
    if ((otherModeH & 0x10000u) != 0) {
        count = drawCall.textureLevels;  // texture LOD: one tile per level
    } else if (usesTexture(drawCall.colorCombiner, drawCall.otherMode, 1, false)) {
        count = 2;
    } else if (usesTexture(drawCall.colorCombiner, drawCall.otherMode, 0, false)) {
        count = 1;
    }
    drawCall.tileCount = count;
    drawCall.tileIndex = uint32_t(data.rdpTiles.size());
    data.rdpTiles.resize(drawCall.tileIndex + count);
    data.callTiles.resize(drawCall.tileIndex + count);

    const uint32_t tlutMode = otherModeH & 0xC000u;
    const bool copyMode = ((otherModeH >> 20) & 3u) == 2;
    for (uint32_t i = 0; i < count; i++) {
        const uint32_t t = (drawCall.textureTile + i) & 7u;
        const LoadTile& tile = rdp->tiles[t];
        CallTile& callTile = data.callTiles[drawCall.tileIndex + i];
        RDPTile& rdpTile = data.rdpTiles[drawCall.tileIndex + i];
        callTile = CallTile();
        rdpTile = RDPTile();
        if (tile.line == 0) {
            continue;  // invalid: it keeps its slot, and every later stage skips it
        }
        callTile.valid = 1;
        callTile.loadTile = tile;
        callTile.tlutMode = tlutMode;
        const bool rgba32 = tile.siz == 3 && tile.fmt == 0;
        callTile.lineWidth = uint16_t(tile.line << (4 - tile.siz + (rgba32 ? 1 : 0)));
        callTile.sampleWidth = sampleSize(tile.uls, tile.lrs, tile.masks, tile.cms);
        callTile.sampleHeight = sampleSize(tile.ult, tile.lrt, tile.maskt, tile.cmt);
        callTile.tmemOverflow = tileExceedsTMEM(tile, callTile.sampleWidth, callTile.sampleHeight, tlutMode != 0);

        rdpTile.fmt = tile.fmt;
        rdpTile.siz = tile.siz;
        rdpTile.stride = tile.line << 3;
        rdpTile.address = tile.tmem << 3;
        rdpTile.palette = tile.palette;
        rdpTile.masks = tile.masks != 0 ? (1 << tile.masks) : 0;
        rdpTile.maskt = tile.maskt != 0 ? (1 << tile.maskt) : 0;
        rdpTile.shifts = tileShiftScale(tile.shifts);
        rdpTile.shiftt = tileShiftScale(tile.shiftt);
        rdpTile.uls = float(tile.uls);
        rdpTile.ult = float(tile.ult);
        rdpTile.cms = tile.cms | (tile.masks == 0 ? 2 : 0);
        rdpTile.cmt = tile.cmt | (tile.maskt == 0 ? 2 : 0);
        if (drawCall.textureOn != 0) {
            rdpTile.lrs = float(tile.lrs);
            rdpTile.lrt = float(tile.lrt);
            if (copyMode) {
                // Copy mode does not clamp: past the tile it reads the TMEM that follows.
                rdpTile.cms &= ~2;
                rdpTile.cmt &= ~2;
            }
        } else {
            rdpTile.lrs = rdpTile.uls;
            rdpTile.lrt = rdpTile.ult;
            rdpTile.cms |= 2;
            rdpTile.cmt |= 2;
        }
        const bool fullRepeat = axisRepeatsFully(tile.uls, tile.lrs, tile.masks, tile.cms) &&
                                axisRepeatsFully(tile.ult, tile.lrt, tile.maskt, tile.cmt);

        // Ask whether the TMEM words the tile reaches hold a copy of a framebuffer.
        const uint32_t wordLimit = rgba32 ? 256 : 512;
        uint32_t start = (rgba32 || tlutMode != 0) ? (tile.tmem & 0xFFu) : tile.tmem;
        uint64_t end = start + uint64_t(std::max<int64_t>(0, tmemBytesReached(tile, callTile.sampleWidth,
                                                                              callTile.sampleHeight))) / 8;
        if (end > wordLimit) {
            start = 0;
            end = wordLimit;
        }
        const TileCopyMatch match = framebufferManager.findTileCopy(start, uint32_t(end), callTile.lineWidth,
                                                                    tile.siz, tile.fmt, tlutMode != 0, tile.palette);
        if (copyWithGPU && match.width != 0) {
            callTile.textureHash = match.tileCopyId;
            callTile.usesTileCopy = 1;
            callTile.tileCopyWidth = uint16_t(match.width);
            callTile.tileCopyHeight = uint16_t(match.height);
            callTile.tileCopyReinterpret = match.reinterpret || tlutMode != 0;
            callTile.tileCopySiz = match.siz;
            callTile.tileCopyFmt = match.fmt;
            rdpTile.nativeSampler = 0;
        } else {
            callTile.textureHash = rdp->tileReplacementHash[t];
            callTile.readsFramebuffer = match.fromOverlap;
            if (match.fromOverlap && workload.framebufferPairCount > 0) {
                workload.currentFramebufferPair().syncNeeded = true;
            }
            const uint32_t cms = uint32_t(rdpTile.cms);
            const uint32_t cmt = uint32_t(rdpTile.cmt);
            if (fullRepeat && cms < 4 && cmt < 4) {
                rdpTile.nativeSampler = 3 * samplerClass(cms) + samplerClass(cmt) + 1;
            }
        }
    }

    // The loads recorded since the last update belong to this call.
    const uint32_t loads = uint32_t(data.loadOperations.size());
    drawCall.loadCount += loads - workload.countedLoadOperations;
    drawCall.loadIndex = loads - drawCall.loadCount;
    workload.countedLoadOperations = loads;
}

} // namespace RO64
