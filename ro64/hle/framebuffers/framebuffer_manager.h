// The framebuffer manager: one record per RDRAM address that was ever a colour or depth
// image, the TMEM regions whose contents came from a framebuffer, and the tile copies that
// draws sample instead of TMEM; and the GPU work that carries out the framebuffer operations
// recorded in a frame (RAM uploads, tile copies, reinterpretations).
//
// The display-list thread owns one manager; the frame pipeline's threads share a second. A
// manager is used by one thread at a time and locks nothing.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/framebuffers/framebuffer.h"
#include "ro64/hle/framebuffers/framebuffer_operation.h"
#include "ro64/hle/framebuffers/tile_copy.h"
#include "ro64/hle/targets/texture_pool.h"
#include "ro64/shaders/descriptor_sets/framebuffer_descriptor_sets.h"

namespace RO64 {

class GrowableByteBuffer;
class PaletteTextureLookup;
class RenderTarget;
class RenderTargetManager;
class RenderWorker;
class ShaderLibrary;

// What carrying out a list of framebuffer operations needs.
struct FramebufferOperationContext {
    RenderWorker* worker = nullptr;
    const ShaderLibrary* shaderLibrary = nullptr;
    RenderTargetManager* renderTargets = nullptr;
    // The pool that kind-1 operations name their textures in, also used for the snapshot
    // uploads of tile copies.
    TexturePool* texturePool = nullptr;
    // The RAM snapshots of the frame and the pair the operations belong to.
    const GrowableByteBuffer* snapshots = nullptr;
    uint32_t sequence = 0;
    float2 resolutionScale = {1.0f, 1.0f};
    // Palettes of reinterpretations, by hash; null: every palette is the dummy.
    PaletteTextureLookup* palettes = nullptr;
    uint64_t frame = 0;  // the frame palettes are marked used in
    // Render targets that preparing tile copies rebuilt are added here when it is given.
    std::unordered_set<RenderTarget*>* resizedTargets = nullptr;
};

class FramebufferManager {
public:
    FramebufferManager();
    ~FramebufferManager();
    FramebufferManager(const FramebufferManager&) = delete;
    FramebufferManager& operator=(const FramebufferManager&) = delete;

    // Records.

    // Records found by these three count as used in the current manager frame (see
    // eraseIdle).

    // The record of the address, made when missing. A width or siz other than the stored
    // one raises that change flag and forgets the rows in the render target; otherwise the
    // height is at least the largest asked for this frame.
    Framebuffer& get(uint32_t address, uint8_t siz, uint32_t width, uint32_t height);
    Framebuffer* find(uint32_t address);
    // Of the records overlapping [start, end), the one modified last.
    Framebuffer* findLatest(uint32_t start, uint32_t end);
    uint64_t nextStamp() { return ++stampCounter; }
    uint64_t currentStamp() const { return stampCounter; }
    // Marks every other record overlapping [start, end) as overwritten.
    void markOverwritten(const Framebuffer& framebuffer, uint32_t start, uint32_t end);
    void eraseFramebuffers(const std::vector<uint32_t>& addresses);
    // Removes, with their storage, the records not drawn or read in the last `frames` manager
    // frames, the current one included: an address the game no longer uses is forgotten, so
    // that a colour image that moves through memory does not grow the manager without end.
    // An address used again later starts a new record, as a new one would. The pool's
    // textures of sizes not asked for in those frames go too. Called once a frame.
    void eraseIdle(uint64_t frames);
    // Per record: the height drawn this frame and the dither counters back to 0.
    void resetFrameState();
    // Gives back the pool's textures, forgets the frame's reinterpretations and counts a
    // manager frame.
    void nextFrame();
    void clearTileCopies() { tileCopies.clear(); }
    uint64_t currentFrame() const { return frame; }

    // TMEM regions and tile copies.

    // Forgets what a load of `length` TMEM words at `start` overwrites, wrapping at
    // mask + 1: regions inside are removed, regions across its ends are cut, a region that
    // holds it is split in two.
    void discardTMEMRange(uint32_t start, uint32_t length, uint32_t mask);
    // Adds the regions of a load from the framebuffer at `framebufferAddress`, newest first;
    // a 32-bit RGBA load adds them once more in the upper TMEM half. `targets`, when given,
    // receives the new regions.
    void insertTMEMRegions(uint32_t framebufferAddress, uint32_t start, uint32_t length, uint32_t mask, bool rgba32,
                           bool overlap, std::vector<TMEMRegion*>* targets);
    void clearRegionOverlaps();
    // The framebuffer rectangle that the RDRAM range [start, end) of a load covers, `width`
    // pixels and `rows` rows wide (0: to the row end, and by the range). False when the range
    // is outside the framebuffer, starts inside a pixel, or the framebuffer has 4-bit pixels.
    bool makeTileCopyRegion(const Framebuffer& framebuffer, uint32_t start, uint32_t end, uint32_t width,
                            uint32_t rows, TileCopyRegion& region) const;
    // An id for a tile copy of that size: a copy unused this frame whose texture has exactly
    // the size rounded up to multiples of 32, else a new one.
    uint64_t nextTileCopyId(uint32_t width, uint32_t height);
    // The tile copy that the TMEM words [start, end) of a tile hold, converted to the tile's
    // line width (in texels), siz and fmt.
    TileCopyMatch findTileCopy(uint32_t tmemStart, uint32_t tmemEnd, uint32_t lineWidth, uint8_t siz, uint8_t fmt,
                               bool checkPalette, uint32_t palette) const;

    // Guest memory.

    // Appends to `changed` the records whose drawn bytes hash differently from their stored
    // hash, storing the new hash when `store` is set. Records whose bytes are not all inside
    // guest memory are left out.
    void checkRAMChanges(std::span<const uint8_t> rdram, std::vector<Framebuffer*>& changed, bool store);
    void storeRAMHashes(std::span<const uint8_t> rdram);
    // The records drawn this frame, whose hashes `storeRAMHashes` takes; and the hashes of
    // such a list taken later, once their pixels are in guest memory.
    void collectDrawnFramebuffers(std::vector<Framebuffer*>& drawn);
    static void storeRAMHashes(std::span<const uint8_t> rdram, const std::vector<Framebuffer*>& drawn);
    // Appends every record's drawn bytes, in N64 byte order, under (sequence, address).
    void snapshotChanged(GrowableByteBuffer& snapshots, std::span<const uint8_t> rdram, uint32_t sequence);

    // Operations.

    static FramebufferOperation makeTileCopyOperation(uint64_t tileCopyId, const TileCopyRegion& region);
    static FramebufferOperation makeReinterpretOperation(const ReinterpretTile& fields);
    // Uploads each listed framebuffer from guest memory, counting its CPU changes. A record
    // whose CPU changes reach a quarter of its drawn bytes goes to `eraseList` (when the check
    // is on); the others get a render-target update.
    void uploadChangedFramebuffers(RenderWorker* worker, const std::vector<Framebuffer*>& framebuffers,
                                   TexturePool& pool, std::span<const uint8_t> rdram, bool eraseCheck,
                                   std::vector<FramebufferOperation>& operations, std::vector<uint32_t>& eraseList,
                                   const ShaderLibrary& library);
    void applyOperations(const FramebufferOperationContext& context,
                         const std::vector<FramebufferOperation>& operations);
    // Sizes the tile copies and their render targets.
    void applyCopyOperations(const FramebufferOperationContext& context,
                             const std::vector<FramebufferOperation>& operations);
    // Records the GPU work of every operation.
    void applyTargetUpdates(const FramebufferOperationContext& context,
                            const std::vector<FramebufferOperation>& operations);
    void prepareTileCopy(const FramebufferOperationContext& context, const CreateTileCopy& operation);
    void prepareReinterpretation(const FramebufferOperationContext& context, const ReinterpretTile& operation);
    void clearReinterpretationCount() { reinterpretationCount = 0; }

    // FNV-1a over the four address bytes.
    struct AddressHash {
        size_t operator()(uint32_t address) const;
    };

    // Declared in reverse order of release: records go first, then tile copies, TMEM
    // regions, reinterpretation sets, and the pool last.
    TexturePool texturePool;
    // The 1 × 1 palette of reinterpretations whose palette is not in the texture cache.
    std::unique_ptr<rhi::RenderTexture> dummyPalette;
    std::vector<std::unique_ptr<FramebufferReinterpretDescriptorSet>> reinterpretSets;
    uint32_t reinterpretationCount = 0;
    std::list<TMEMRegion> regions;  // newest first
    // Reinterpretations of the frame: key hash to destination tile-copy id.
    std::unordered_map<uint64_t, uint64_t> reinterpretations;
    std::map<uint64_t, TileCopy> tileCopies;
    std::unordered_map<uint32_t, std::unique_ptr<Framebuffer>, AddressHash> framebuffers;

private:
    struct CopyDraw;
    struct Reinterpretation;

    void discardRange(uint32_t start, uint32_t end);
    void applyTileCopy(const FramebufferOperationContext& context, const CreateTileCopy& operation,
                       std::vector<CopyDraw>& draws, std::vector<rhi::RenderTextureBarrier>& barriers);
    void applyReinterpretation(const FramebufferOperationContext& context, const ReinterpretTile& operation,
                               std::vector<Reinterpretation>& items, std::vector<rhi::RenderTextureBarrier>& barriers);
    // Makes the copy's texture and framebuffer when missing or too small for its size.
    static void ensureCopyTexture(TileCopy& copy, rhi::RenderDevice* device, bool usesHDR);

    uint64_t frame = 0;
    uint64_t stampCounter = 0;
};

} // namespace RO64
