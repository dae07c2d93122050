// The framebuffer operations that the display-list thread records during a frame and the
// thread rendering it carries out: render-target updates from RAM, tile copies, and
// reinterpretations of tile copies as another pixel size or format.
#pragma once

#include <cstdint>
#include <variant>

#include "ro64/hle/framebuffers/tile_copy.h"

namespace RO64 {

// Kind 1: the RAM image in a pooled texture is drawn into the framebuffer's render target.
struct WriteChanges {
    uint32_t address = 0;
    uint64_t pooledTextureId = 0;
};

// Kind 2: a region of the framebuffer's render target is copied into a tile copy.
struct CreateTileCopy {
    uint32_t address = 0;
    uint64_t tileCopyId = 0;
    TileCopyRegion region;
};

// Kind 3: a tile copy is read as another pixel size and format into a second tile copy.
struct ReinterpretTile {
    uint64_t sourceId = 0;
    uint8_t sourceSiz = 0;
    uint8_t sourceFmt = 0;
    uint64_t destinationId = 0;
    uint8_t destinationSiz = 0;
    uint8_t destinationFmt = 0;
    uint8_t ulScaleS = 1;
    uint8_t ulScaleT = 1;
    uint32_t texelShift[2] = {0, 0};
    uint32_t texelMask[2] = {0xFFFFFFFF, 0xFFFFFFFF};
    uint64_t tlutHash = 0;  // 0: no palette
    uint32_t tlutMode = 0;  // other mode H AND 0xC000 of the sampling tile
};

using FramebufferOperation = std::variant<WriteChanges, CreateTileCopy, ReinterpretTile>;

// The kind number of an operation: 1 WriteChanges, 2 CreateTileCopy, 3 ReinterpretTile.
inline uint32_t operationKind(const FramebufferOperation& operation) { return uint32_t(operation.index()) + 1; }

} // namespace RO64
