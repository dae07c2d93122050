// A framebuffer: one RDRAM range that the game used as a colour or depth image, with what
// the renderer knows of it (its size, when it was drawn last, whether the CPU changed it, the
// tile copies cut from it) and the GPU storage of its RAM image.
#pragma once

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/hle/framebuffers/framebuffer_storage.h"

namespace RO64 {

class GrowableByteBuffer;
class RenderTarget;
class RenderWorker;
class ShaderLibrary;
class TexturePool;
struct PooledTexture;

struct Framebuffer {
    // What last wrote into the framebuffer's render targets.
    static constexpr uint32_t NoWrite = 0;
    static constexpr uint32_t ColorWrite = 1;
    static constexpr uint32_t DepthWrite = 2;
    // The pair format that marks a depth buffer.
    static constexpr uint8_t DepthFormat = 5;

    uint32_t startAddress = 0;
    uint32_t endAddress = 0;  // start + height × bytes per row
    uint8_t siz = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t frameHeight = 0;   // the largest height asked for this frame
    uint32_t rowsInTarget = 0;  // rows already present in its render target
    FramebufferStorage storage;
    std::vector<uint8_t> ramImage;  // the last RAM image uploaded, in N64 byte order
    FixedRect modifiedRegion;
    uint8_t fmt = 0;
    uint32_t lastWriteType = NoWrite;
    uint64_t modificationStamp = 0;
    uint32_t cpuChangedBytes = 0;  // raised by RAM uploads, lowered by drawing
    uint32_t bytesDrawn = 0;       // the largest drawn extent; the length of the RAM hash
    uint64_t ramHash = 0;
    uint32_t ditherCounts[4] = {0, 0, 0, 0};
    // The manager frame in which the record was last drawn (asked for) or read.
    uint64_t lastUsedFrame = 0;
    // Tile copies already made from this framebuffer, by region hash; valid for one manager
    // frame and one modification stamp.
    struct TileCopyCache {
        std::unordered_map<uint64_t, uint64_t> ids;
        uint64_t frame = 0;
        uint64_t stamp = 0;
    } tileCopyCache;
    bool widthChanged = false;
    bool sizChanged = false;
    bool overwritten = false;
    bool usedAsDepth = false;
    // Shown by the present path from the frames the workload thread interpolates; set and
    // cleared by the present thread, read by the workload thread.
    bool displayed = false;

    Framebuffer() = default;
    Framebuffer(const Framebuffer&) = delete;
    Framebuffer& operator=(const Framebuffer&) = delete;

    bool overlaps(uint32_t start, uint32_t end) const { return startAddress < end && start < endAddress; }
    uint32_t bytesForWidth(uint32_t pixels) const { return (pixels << siz) >> 1; }
    uint32_t bytesPerRow() const { return bytesForWidth(width); }
    void addDrawCounts(const uint32_t counts[4]);
    // The index of the largest dither counter, the first on a tie.
    uint32_t dominantDitherMode() const;
    void clearFlags();
    void clearModifiedRegion();
    // True when something other than `type` wrote last.
    bool changedType(uint32_t type) const { return lastWriteType != NoWrite && lastWriteType != type; }
    // The XXH3 hash of the drawn bytes in guest memory; false when they are not all inside it.
    bool hashRAM(std::span<const uint8_t> rdram, uint64_t& hash) const;

    // Uploads rows [rowStart, rowStart + rows) from guest memory into the pooled texture (see
    // `FramebufferStorage::uploadRAM`); 0 when the rows are not all inside guest memory.
    uint32_t uploadRAM(RenderWorker* worker, PooledTexture& pooled, std::span<const uint8_t> rdram, uint32_t rowStart,
                       uint32_t rows, uint8_t fmt, bool noCompare, const ShaderLibrary& library);
    // A pooled texture of the framebuffer's width holding those rows, uploaded without
    // comparison; null when nothing was uploaded.
    PooledTexture* copyRAMToPooledTexture(RenderWorker* worker, TexturePool& pool, uint32_t type, uint8_t fmt,
                                          std::span<const uint8_t> rdram, uint32_t rowStart, uint32_t rows,
                                          const ShaderLibrary& library);
    // The same from the RAM snapshot taken of this framebuffer at or before `sequence`; null
    // without one, or when it does not hold those rows.
    PooledTexture* copySnapshotToPooledTexture(RenderWorker* worker, const GrowableByteBuffer& snapshots,
                                               TexturePool& pool, uint32_t type, uint8_t fmt, uint32_t sequence,
                                               uint32_t rowStart, uint32_t rows, const ShaderLibrary& library);
    // Records the readback of rows [rowStart, rowEnd) of the target, dithered by the
    // framebuffer's dominant dither mode and the seed.
    bool readback(RenderWorker* worker, RenderTarget& target, uint32_t readWidth, uint32_t rowStart, uint32_t rowEnd,
                  uint8_t fmt, uint32_t ditherSeed, const ShaderLibrary& library);
    // Writes the next recorded readback into guest memory at the rows' place; false, writing
    // nothing, without a readback or when the rows are not all inside guest memory.
    bool copyReadbackToRAM(std::span<uint8_t> rdram, uint32_t readWidth, uint32_t rowStart, uint32_t rowEnd);

private:
    // Reads the rows from guest memory into the RAM image; false when they are not all
    // inside it.
    bool loadRows(std::span<const uint8_t> rdram, uint32_t rowStart, uint32_t rows);
    PooledTexture* uploadImage(RenderWorker* worker, TexturePool& pool, uint32_t type, uint8_t fmt, uint32_t rows,
                               const ShaderLibrary& library);
};

} // namespace RO64
