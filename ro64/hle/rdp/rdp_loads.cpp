// Texture loads: recorded while a display list runs, with their framebuffer bookkeeping, and
// replayed into TMEM at the full sync.
#include <algorithm>
#include <cstdint>
#include <string>

#include "ro64/common/system/format_message.h"
#include "ro64/hle/rdp/load_source.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

// Takes each texture load through two stages that share the LoadOperation record. The load methods
// store the tile's coordinates, then recordLoad does the framebuffer bookkeeping through trackLoad
// and appends a copy of the tile and image state to the workload, without touching TMEM's bytes.
// Later replayLoad takes such a record and goes through the operation methods with tracking off,
// which ends in copyToTMEM. Operations must be replayed in recorded order, since a later load may
// overwrite words of an earlier one.
const char* loadName(LoadOperation::Type type) {
    switch (type) {
    case LoadOperation::Type::Block:
        return "RDP::loadBlock";
    case LoadOperation::Type::Tile:
        return "RDP::loadTile";
    default:
        return "RDP::loadTLUT";
    }
}

} // namespace

void RDP::loadBlock(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t dxt) {
    // The coordinates are stored before the range check, so a rejected load still passes them on.
    // The dxt value travels in the place of lrt from here on.
    storeCoordinates(tile, uls, ult, lrs, dxt);
    // A block reaches at most 2048 texels.
    if (uls > lrs || lrs >= 2048) {
        return;
    }
    recordLoad(LoadOperation::Type::Block, tile, uls, ult, lrs, dxt);
}

void RDP::loadTile(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    storeCoordinates(tile, uls, ult, lrs, lrt);
    if (lrs < uls) {
        return;
    }
    recordLoad(LoadOperation::Type::Tile, tile, uls, ult, lrs, lrt);
}

void RDP::loadTLUT(uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    storeCoordinates(tile, uls, ult, lrs, lrt);
    recordLoad(LoadOperation::Type::TLUT, tile, uls, ult, lrs, lrt);
}

void RDP::recordLoad(LoadOperation::Type type, uint8_t tile, uint16_t uls, uint16_t ult, uint16_t lrs, uint16_t lrt) {
    // Wraps the index into the eight tile descriptors.
    const uint8_t index = tile & 7u;
    const LoadTile& descriptor = tiles[index];
    DrawData& data = state->writeWorkload().drawData;
    if (state->ext.userConfig != nullptr && state->ext.userConfig->developerMode) {
        // The size before the append is the index this operation will take: with three recorded,
        // the messages name number 3. They only warn, and the load is recorded all the same.
        const uint32_t number = uint32_t(data.loadOperations.size());
        std::string text;
        if (type != LoadOperation::Type::TLUT) {
            if (descriptor.siz != textureImage.siz) {
                formatMessage(text,
                              "Load Operation #%u: %s called with texture image siz %u and tile descriptor #%u with "
                              "siz %u. Pixel size mismatch might not work correctly.",
                              number, loadName(type), textureImage.siz, index, descriptor.siz);
                state->addMessage(WorkloadMessage::LoadOperation, std::move(text), number);
            }
        } else {
            if (textureImage.siz != 2) {
                formatMessage(text,
                              "Load Operation #%u: RDP::loadTLUT called with incorrect texture image siz %u. Loading "
                              "TLUTs that don't use 16-bit formats might not work correctly.",
                              number, textureImage.siz);
                state->addMessage(WorkloadMessage::LoadOperation, std::move(text), number);
            }
            if (descriptor.siz != 0) {
                formatMessage(text,
                              "Load Operation #%u: RDP::loadTLUT called with incorrect tile descriptor #%u with siz "
                              "%u. Loading TLUTs that don't use 4-bit formats as their tile size might not work "
                              "correctly.",
                              number, index, descriptor.siz);
                state->addMessage(WorkloadMessage::LoadOperation, std::move(text), number);
            }
        }
    }
    // Tracking comes before the append because it may flush the draw call and finish the pair that
    // the load reads from. It also returns early on an empty source, yet the operation is still
    // recorded.
    trackLoad(type, descriptor, textureImage);

    LoadOperation operation;
    operation.type = type;
    // Copied by value, so later changes to the tile or texture image do not alter what is
    // replayed.
    operation.tile = descriptor;
    operation.texture = textureImage;
    operation.tileIndex = index;
    operation.uls = uls;
    operation.ult = ult;
    operation.lrs = lrs;
    operation.lrt = lrt;
    data.loadOperations.push_back(operation);
    state->updateDrawStatusAttribute(DrawAttribute::Texture);
}

// The flag picks one half of the work: tracking updates the framebuffer bookkeeping alone, and the
// other branch moves the bytes alone.
void RDP::loadBlockOperation(const LoadTile& tile, const TextureImage& image, bool track) {
    if (track) {
        trackLoad(LoadOperation::Type::Block, tile, image);
    } else {
        copyToTMEM(LoadOperation::Type::Block, tile, image);
    }
}

void RDP::loadTileOperation(const LoadTile& tile, const TextureImage& image, bool track) {
    if (track) {
        trackLoad(LoadOperation::Type::Tile, tile, image);
    } else {
        copyToTMEM(LoadOperation::Type::Tile, tile, image);
    }
}

void RDP::loadTLUTOperation(const LoadTile& tile, const TextureImage& image, bool track) {
    if (track) {
        trackLoad(LoadOperation::Type::TLUT, tile, image);
    } else {
        copyToTMEM(LoadOperation::Type::TLUT, tile, image);
    }
}

void RDP::replayLoad(const LoadOperation& operation) {
    // Remembers the latest load for each starting TMEM word, so a second load at the same word
    // replaces the first. The modulo keeps the index inside the table.
    tmemLoads[operation.tile.tmem % TMEMWordCount] = operation;
    switch (operation.type) {
    case LoadOperation::Type::Tile:
        loadTileOperation(operation.tile, operation.texture, false);
        break;
    case LoadOperation::Type::Block:
        loadBlockOperation(operation.tile, operation.texture, false);
        break;
    case LoadOperation::Type::TLUT:
        loadTLUTOperation(operation.tile, operation.texture, false);
        break;
    }
}

void RDP::trackLoad(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image) {
    const LoadSource source = loadSource(type, tile, image);
    if (source.empty()) {
        return;
    }
    checkImageOverlap(source.start, source.end);

    // The TMEM words the load writes.
    const int64_t rowBytes = int64_t(source.units) << (source.rgba32 ? 2 : 3);
    int64_t bytes = 0;
    switch (type) {
    case LoadOperation::Type::Block:
        bytes = rowBytes;
        break;
    case LoadOperation::Type::Tile:
        bytes = (source.rows - 1) * tile.line * 8 + rowBytes;
        break;
    case LoadOperation::Type::TLUT:
        bytes = (source.rows - 1) * tile.line * 32 + (source.units << (source.rgba32 ? 0 : 1));
        break;
    }
    const uint32_t length = uint32_t(std::min<int64_t>(bytes >> 3, UINT32_MAX));
    // Word addresses wrap within 256 words for a split 32-bit load and within all 512 otherwise.
    const uint32_t mask = source.rgba32 ? 0xFF : 0x1FF;
    // Old regions under the written words are dropped even when the new data comes from no
    // framebuffer. This must precede trackFramebufferLoad, or it would discard the regions just
    // inserted.
    state->framebufferManager.discardTMEMRange(tile.tmem, length, mask);

    const bool tileLoad = type == LoadOperation::Type::Tile;
    // Texels per line: 4 words at siz 1 give 4 << 3 = 32. Blocks and TLUTs pass zero for width and
    // rows, and a TLUT asks for no tile copy.
    const uint32_t width = tileLoad ? uint32_t(tile.line) << (4 - (tile.siz & 3u) + (source.rgba32 ? 1 : 0)) : 0;
    const uint32_t rows = tileLoad ? uint32_t(source.rows) : 0;
    trackFramebufferLoad(tile.tmem, length, mask, source.start, source.end, width, rows, source.rgba32,
                         type != LoadOperation::Type::TLUT);
}

} // namespace RO64
