// The full sync's walk over the finished workload, pair by pair: TMEM is replayed load by
// load in draw order so that each tile's texture is requested from the TMEM it saw; and, when
// rendering to RAM, the pairs are rendered on the State's own worker in runs that end where a
// later pair needs the earlier pixels in guest memory, and read back into it.
#include <algorithm>
#include <bit>
#include <cstring>

#include <xxhash.h>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/presets/preset_records.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/emulator_configuration.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/textures/frame_texture_cache.h"

namespace RO64 {

namespace {

// What identifies a reinterpreted tile copy: hashed whole, so it holds no padding.
struct ReinterpretationKey {
    uint64_t sourceId = 0;
    uint64_t paletteHash = 0;
    uint8_t siz = 0;
    uint8_t fmt = 0;
    uint8_t ulsFix = 1;
    uint8_t one = 1;
    int32_t ulsOffset = 0;
    int32_t zero = 0;
    // All bits set, so a tile that doesn't qualify for the step handling below has no coordinate
    // bits masked off.
    int32_t wrapMask = -1;
    int32_t minusOne = -1;
    // Fills the last four bytes by name. The 8-byte alignment would otherwise add them unnamed and
    // possibly uninitialised, and equal keys could then hash differently.
    uint8_t padding[4] = {};
};
static_assert(sizeof(ReinterpretationKey) == 40);

// Bytes from one GPU tile to the next, as given to the uploader together with element indexes. It
// has to agree with the layout of GPUTile.
constexpr uint32_t GPUTileStride = 52;

} // namespace

// Both cursors belong to the caller and run through the whole frame, so pairs must be passed in
// order and each once. A load is replayed when the first draw call that reaches past it comes up,
// and a tile is requested only after its call's loads are in TMEM.
void State::processPairTextures(Workload& workload, uint32_t pairIndex, uint32_t& loadCursor, uint32_t& tileCursor) {
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    const std::vector<LoadOperation>& loads = workload.drawData.loadOperations;
    const uint32_t tileCount = uint32_t(workload.drawData.callTiles.size());
    for (uint32_t j = 0; j < pair.projectionCount; j++) {
        Projection& projection = pair.projections[j];
        for (uint32_t c = 0; c < projection.drawCallCount; c++) {
            const DrawCallEntry& entry = projection.drawCalls[c];
            // The sum is widened to 64 bits so that index plus count can't wrap, then limited to
            // the loads that exist.
            const uint64_t loadEnd = std::min<uint64_t>(uint64_t(entry.call.loadIndex) + entry.call.loadCount,
                                                        loads.size());
            // Starts at the cursor and not at the call's own loadIndex, so loads that no call
            // claims are still replayed. With the cursor at 3, loadIndex 4 and loadCount 2, loads
            // 3, 4 and 5 run. A call whose loads have already run adds none.
            while (loadCursor < loadEnd) {
                rdp->replayLoad(loads[loadCursor]);
                loadCursor++;
            }
            const uint64_t tileEnd = std::min<uint64_t>(uint64_t(entry.call.tileIndex) + entry.call.tileCount,
                                                        tileCount);
            // Has to follow the loads, since requestCallTileTexture reads the TMEM as it stands at
            // this moment.
            while (tileCursor < tileEnd) {
                requestCallTileTexture(workload, tileCursor, pair, entry);
                tileCursor++;
            }
        }
    }
}

// Settles what tile.textureHash refers to. Ordinary tiles get the hash of a texture taken from
// TMEM; reinterpreted tile copies get the id of a new or already known copy. For the latter the
// field is input as well as output, so a second call on the same tile would take the result for
// the source.
void State::requestCallTileTexture(Workload& workload, uint32_t tileIndex, FramebufferPair& pair,
                                   const DrawCallEntry& entry) {
    CallTile& tile = workload.drawData.callTiles[tileIndex];
    if (tile.valid == 0 || ext.textureCache == nullptr) {
        return;
    }
    FrameTextureCache& cache = *ext.textureCache;
    const TMEMImage tmem(rdp->tmem);
    const LoadTile& t = tile.loadTile;
    const uint64_t frame = workload.frameNumber;
    const int32_t tlut = int32_t(tile.tlutMode);
    if (tile.usesTileCopy == 0) {
        // A tile that already carries a hash is requested by that hash, without looking at TMEM.
        if (tile.textureHash != 0) {
            textureRequests.requestTextureByHash(cache, frame, tile.sampleWidth, tile.sampleHeight, tile.textureHash);
        } else if (tile.tmemOverflow != 0) {
            // An overflowing tile is identified by the TMEM region from 0 over TMEMBytes instead
            // of by its own tile area.
            tile.textureHash = textureRequests.requestTMEMRegionTexture(tmem, t, cache, frame, 0, TMEMBytes,
                                                                        tile.sampleWidth, tile.sampleHeight, tlut);
        } else {
            tile.textureHash = textureRequests.requestTileTexture(tmem, t, cache, frame, tile.sampleWidth,
                                                                  tile.sampleHeight, tlut);
        }
        return;
    }
    // A tile copy used in its own format needs no further work: its textureHash stays as it is.
    if (tile.tileCopyReinterpret == 0) {
        return;
    }

    ReinterpretationKey key;
    // For tile copies the hash field holds the id of the copy to read from. It is kept here
    // because the field is overwritten with the destination id at the end.
    key.sourceId = tile.textureHash;
    key.siz = tile.tileCopySiz;
    key.fmt = tile.tileCopyFmt;
    const int32_t dsdx = entry.call.texRectDsDx;
    // In the RDP's s5.10 format 1024 is one texel per pixel, so a dsdx of 4096 gives a step of 4.
    const int32_t step = dsdx / 1024;
    // Applies when the copy has larger texels than the tile reading it, the step is a whole power
    // of two above 1, and uls, in quarter texels, lies on a whole texel. The test for step > 1
    // comes before the cast, so a negative step never reaches the bit test as a huge unsigned
    // number.
    if (tile.tileCopySiz > t.siz && dsdx % 1024 == 0 && step > 1 && std::has_single_bit(uint32_t(step)) &&
        (t.uls & 3u) == 0) {
        // The negative of a power of two clears the bits below it: step 4 gives -4, which drops
        // the low two bits. With uls 24 the tile starts at texel 6, so the offset within a step is
        // 6 % 4 = 2.
        key.wrapMask = -step;
        key.ulsOffset = int32_t(t.uls / 4) % step;
        if (ext.enhancementConfig->framebuffer.reinterpretationFixULS) {
            // The shift count is positive because of the size test above. With tileCopySiz 2 and
            // siz 1 the limit is 2: a start at texel 6 keeps the factor at 1, while a start at
            // texel 2 or lower makes it 0.
            key.ulsFix = (1u << (tile.tileCopySiz - t.siz)) < uint32_t(t.uls / 4) ? 1 : 0;
        }
    }
    if (tile.tlutMode != 0) {
        const bool fourBit = t.siz == 0;
        // Palettes sit in the upper half of TMEM. Four-bit tiles choose one of 16 by number, 128
        // bytes apart, so palette 3 starts at 2048 + 384 = 2432; other sizes start at 2048.
        const uint16_t start = uint16_t(fourBit ? 2048 + (t.palette & 15u) * 128 : 2048);
        const uint16_t size = fourBit ? 256 : 2048;
        // The palette becomes a texture one row high with a texel for every 8 bytes, 256 wide for
        // the 2048-byte case. Its hash goes into the key, so the same copy seen through different
        // palette contents gives separate results. Without a TLUT it stays 0.
        key.paletteHash = textureRequests.requestTMEMRegionTexture(tmem, t, cache, frame, start, size, size / 8, 1,
                                                                   tlut);
    }
    const uint64_t keyHash = XXH3_64bits(&key, sizeof(key));
    const auto found = framebufferManager.reinterpretations.find(keyHash);
    // An equal key has been handled before, so the tile shares that result and no second operation
    // is queued.
    if (found != framebufferManager.reinterpretations.end()) {
        tile.textureHash = found->second;
        return;
    }
    const uint64_t id = framebufferManager.nextTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
    ReinterpretTile operation;
    operation.sourceId = key.sourceId;
    operation.sourceSiz = key.siz;
    operation.sourceFmt = key.fmt;
    operation.destinationId = id;
    operation.destinationSiz = t.siz;
    operation.destinationFmt = t.fmt;
    operation.ulScaleS = key.ulsFix;
    operation.ulScaleT = 1;
    operation.texelShift[0] = uint32_t(key.ulsOffset);
    // The cast keeps the bit pattern: -4 becomes 0xFFFFFFFC and the default -1 becomes all ones.
    operation.texelMask[0] = uint32_t(key.wrapMask);
    operation.tlutHash = key.paletteHash;
    operation.tlutMode = tile.tlutMode;
    // Queued on the pair and carried out by renderPairsToRAM, so a pair's textures have to be
    // processed before its run is rendered.
    pair.framebufferOperations.push_back(FramebufferManager::makeReinterpretOperation(operation));
    framebufferManager.reinterpretations[keyHash] = id;
    tile.textureHash = id;
}

// Works out which framebuffers a pair touches and which rows and columns go back to guest memory.
// It returns false for a pair that drew nothing, leaving the view empty. The passes over a run
// each call it again rather than keep its result.
bool State::preparePairFramebuffers(Workload& workload, uint32_t pairIndex, PairFramebuffers& out) {
    const FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    // Callers reuse one view for many pairs. Without the reset a pair with no depth buffer would
    // keep the depth pointer of the pair before it.
    out = PairFramebuffers();
    if (pair.drawnBounds.isEmpty()) {
        return false;
    }
    // Limited to zero before the conversion, as a negative edge would become a huge unsigned
    // height.
    out.height = uint32_t(std::max(0, pair.drawnBounds.bottom(true)));
    out.colorWidth = pair.colorWidth;
    // With fewer than two rows only the part up to the right edge of the drawing is read back. A
    // pair 320 wide that draws one row up to x = 64 gets a colorWidth of 64, and the rest of that
    // row in guest memory is left alone.
    if (out.height < 2) {
        out.colorWidth = std::min<uint32_t>(out.colorWidth, uint32_t(std::max(0, pair.drawnBounds.right(true))));
    }
    out.color = &framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, out.height);
    if (pair.hasDepth()) {
        // depthWidth stays 0 if the pair never writes depth. Later steps take that as the sign
        // that there is no depth to read back, even though the depth buffer itself is in use.
        if (!pair.depthWriteBounds.isEmpty()) {
            out.depthWidth = pair.colorWidth;
            if (pair.depthWriteBounds.bottom(true) <= 1) {
                out.depthWidth = std::min<uint32_t>(out.depthWidth,
                                                    uint32_t(std::max(0, pair.depthWriteBounds.right(true))));
            }
        }
        // The RDP has no width of its own for the depth image, so the color width is used. Size 2
        // means 16 bits per pixel.
        out.depth = &framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, out.height);
        out.depth->usedAsDepth = true;
    }
    out.colorTop = uint32_t(std::max(0, pair.drawnBounds.top(false)));
    out.colorBottom = uint32_t(std::max(0, pair.drawnBounds.bottom(true)));
    if (out.depthWidth != 0) {
        out.depthTop = uint32_t(std::max(0, pair.depthWriteBounds.top(false)));
        out.depthBottom = uint32_t(std::max(0, pair.depthWriteBounds.bottom(true)));
    }
    return true;
}

// With collect set, depth targets are first brought to the size of the color targets they are
// drawn with. Either way the cached target pairs that contain a target set up anew are dropped, so
// that the next insert doesn't return one built on the old target.
void State::setupFrameRenderTargets(bool collect) {
    if (collect) {
        for (const auto& [color, depth] : frameTargetPairs) {
            if (depth->setup(ext.worker, color->width, color->height)) {
                frameSetUpTargets.insert(depth);
            }
        }
    }
    for (RenderTarget* target : frameSetUpTargets) {
        renderTargetPairMap->erase(target);
    }
    frameSetUpTargets.clear();
}

// Opens the command list that renderPairsToRAM closes and submits, so the two must alternate.
// Releasing the texture pool here lets each run use its textures again.
void State::beginRenderRun(Workload& workload) {
    texturePool.releaseAll();
    ext.worker->commandList->begin();
    framebufferManager.clearReinterpretationCount();
    framebufferRenderer->resetFramebuffers(ext.worker, false, workload.resolutionScale,
                                           renderTargetManager.getMultisampling());
}

// Sizes the targets of the whole frame first, then alternates between requesting textures for a
// pair and rendering the pairs gathered so far. Each call takes a texture cache lock that
// endRenderToRAM gives back.
void State::renderFrameToRAM(Workload& workload, uint32_t loadStart, uint32_t tileStart, bool leaveInFlight) {
    RenderWorker* worker = ext.worker;
    frameTargetPairs.clear();
    frameSetUpTargets.clear();
    renderedPairCount = 0;
    resolvedTileCount = tileStart;
    uploadersRegistered = false;

    PairFramebuffers view;
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        if (!preparePairFramebuffers(workload, i, view)) {
            continue;
        }
        const FramebufferPair& pair = workload.framebufferPairs[i];
        auto setUp = [&](RenderTarget* target, Framebuffer& framebuffer) {
            // Targets only grow here. A 320x200 target for a 320x240 framebuffer becomes 320x240,
            // and a larger one keeps its size.
            const uint32_t width = std::max(framebuffer.width, target->width);
            const uint32_t height = std::max(framebuffer.height, target->height);
            framebuffer.storage.recycle();
            if (target->setup(worker, width, height)) {
                frameSetUpTargets.insert(target);
                // A target that was set up anew holds none of the picture, so zero rows makes the
                // render pass load them again from guest memory.
                framebuffer.rowsInTarget = 0;
            }
        };
        RenderTarget* color = renderTargetManager.get(
            {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::ColorType});
        setUp(color, *view.color);
        if (view.depth != nullptr) {
            RenderTarget* depth =
                renderTargetManager.get({pair.depthAddress, pair.colorWidth, 2, RenderTargetKey::DepthType});
            setUp(depth, *view.depth);
            frameTargetPairs.emplace_back(color, depth);
        } else {
            // Pairs without a depth buffer share one stand-alone depth target, created at first
            // need and enlarged to suit each color target.
            if (dummyDepthTarget == nullptr) {
                dummyDepthTarget = std::make_unique<RenderTarget>(0, RenderTarget::DepthUsage,
                                                                  renderTargetManager.getMultisampling(), false);
                dummyDepthTarget->setupDepth(worker, color->width, color->height);
            }
            if (dummyDepthTarget->setup(worker, color->width, color->height)) {
                frameSetUpTargets.insert(dummyDepthTarget.get());
            }
            frameTargetPairs.emplace_back(color, dummyDepthTarget.get());
        }
    }
    // A later pair may have enlarged a color target that an earlier pair uses with another depth
    // target, so the sizes are matched once more after all pairs are known.
    setupFrameRenderTargets(true);

    if (ext.textureCache != nullptr) {
        ext.textureCache->incrementLock();
    }
    beginRenderRun(workload);
    uint32_t loadCursor = loadStart;
    uint32_t tileCursor = tileStart;
    for (uint32_t i = 0; i < workload.framebufferPairCount; i++) {
        FramebufferPair& pair = workload.framebufferPairs[i];
        if (!ext.emulatorConfig->framebuffer.copyWithGPU) {
            // Without GPU copies, pixels pass from pair to pair through guest memory, so every
            // pair but the first has to wait for those before it.
            pair.syncNeeded = i != 0;
        }
        // A run before the first pair would render nothing.
        if (pair.syncNeeded && i > renderedPairCount) {
            // Runs before this pair's loads are replayed and its tiles requested, so they come
            // after the earlier pairs have been rendered.
            renderPairsToRAM(workload, i, tileCursor);
            beginRenderRun(workload);
        }
        processPairTextures(workload, i, loadCursor, tileCursor);
    }
    renderPairsToRAM(workload, workload.framebufferPairCount, tileCursor, leaveInFlight);
}

// Renders the pairs from renderedPairCount up to, but not including, endPair as one submission.
// Copies, target sizes, draw recording and uploads are done for the whole run first; then each
// pair in turn is filled from guest memory, drawn and read back.
void State::renderPairsToRAM(Workload& workload, uint32_t endPair, uint32_t tileEnd, bool leaveInFlight) {
    RenderWorker* worker = ext.worker;
    const ShaderLibrary& library = *ext.shaderLibrary;
    DrawData& data = workload.drawData;
    FramebufferOperationContext context;
    context.worker = worker;
    context.shaderLibrary = ext.shaderLibrary;
    context.renderTargets = &renderTargetManager;
    context.texturePool = &workload.texturePool;
    context.snapshots = &workload.ramSnapshots;
    context.frame = frameCounter;
    // Shares the frame's set, so targets that a copy operation resizes are picked up by the
    // setupFrameRenderTargets call below.
    context.resizedTargets = &frameSetUpTargets;

    for (uint32_t i = renderedPairCount; i < endPair; i++) {
        const FramebufferPair& pair = workload.framebufferPairs[i];
        context.sequence = i;
        framebufferManager.applyCopyOperations(context, pair.framebufferOperations);
        framebufferManager.applyCopyOperations(context, pair.laterFramebufferOperations);
    }
    setupFrameRenderTargets(!frameTargetPairs.empty());

    PairFramebuffers view;
    const PresetScene scene;
    for (uint32_t i = renderedPairCount; i < endPair; i++) {
        if (!preparePairFramebuffers(workload, i, view)) {
            continue;
        }
        const FramebufferPair& pair = workload.framebufferPairs[i];
        RenderTargetPairKey key;
        key.color = {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::ColorType};
        RenderTarget* color = renderTargetManager.get(key.color);
        // The shared depth target is the fallback; renderFrameToRAM has created it if any drawn
        // pair lacks a depth buffer.
        RenderTarget* depth = dummyDepthTarget.get();
        if (view.depth != nullptr) {
            key.depth = {pair.depthAddress, pair.colorWidth, 2, RenderTargetKey::DepthType};
            depth = renderTargetManager.get(key.depth);
        }
        DrawCallRecording recording;
        // Comes after the outdated pairs were dropped above, so the entry refers to the targets at
        // their final size.
        recording.targets = &renderTargetPairMap->insert(key, color, depth);
        recording.scene = &scene;
        recording.worker = worker;
        recording.pair = &pair;
        recording.workload = &workload;
        recording.pairIndex = i;
        recording.width = color->width;
        recording.height = color->height;
        recording.shaderCache = ext.shaderCache;
        recording.resolutionScale = 1.0f;
        recording.frame = workload.frameNumber;
        recording.postBlendNoise = ext.emulatorConfig->dither.postBlendNoise;
        recording.postBlendNoiseNegative = ext.emulatorConfig->dither.postBlendNoiseNegative;
        recording.highlightedCall = -1;
        framebufferRenderer->recordDrawCalls(recording);
    }

    if (ext.textureCache != nullptr) {
        // The texture references below are resolved against the cache, so the textures requested
        // for this run have to arrive first.
        ext.textureCache->waitForUploads();
    }
    framebufferRenderer->syncTextureCache(ext.textureCache);

    std::vector<BufferUploader*> uploaders;
    // The tiles whose textures were requested since the last run.
    const uint32_t tileCount = std::min<uint32_t>(tileEnd, uint32_t(data.callTiles.size()));
    // Only tiles added since the last run are resolved. If the first run ended at tile 40 and this
    // one ends at 65, tiles 40 to 64 are handled.
    if (resolvedTileCount < tileCount) {
        const uint32_t first = resolvedTileCount;
        framebufferRenderer->updateTextureReferences(
            std::span<const CallTile>(data.callTiles).subspan(first, tileCount - first),
            std::span<GPUTile>(data.gpuTiles).subspan(first, tileCount - first), framebufferManager,
            ext.textureCache, workload.frameNumber);
        if (ext.textureReferenceUploader != nullptr) {
            BufferUploader::Upload upload;
            // Points at the start of the array, not at the first new tile, because begin and end
            // count from there.
            upload.data = data.gpuTiles.data();
            upload.begin = first;
            upload.end = tileCount;
            upload.stride = GPUTileStride;
            upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
            upload.target = &workload.drawBuffers[uint32_t(DrawRange::GPUTiles)];
            ext.textureReferenceUploader->submit(worker, {upload});
            uploaders.push_back(ext.textureReferenceUploader);
        }
        resolvedTileCount = tileCount;
    }
    // The frame's draw data is shared by all its runs, so its uploaders are joined in by the first
    // run alone; renderFrameToRAM resets the flag.
    if (!uploadersRegistered) {
        uploadersRegistered = true;
        for (BufferUploader* uploader : {ext.drawDataUploader, ext.drawBufferUploader}) {
            if (uploader != nullptr) {
                uploaders.push_back(uploader);
            }
        }
    }
    framebufferRenderer->uploadDrawBuffers();
    framebufferRenderer->commitUploads(uploaders);

    for (uint32_t h = renderedPairCount; h < endPair; h++) {
        FramebufferPair& pair = workload.framebufferPairs[h];
        context.sequence = h;
        // Done even for pairs that drew nothing, since their operations may still supply later
        // pairs.
        framebufferManager.applyTargetUpdates(context, pair.framebufferOperations);
        if (preparePairFramebuffers(workload, h, view)) {
            Framebuffer& colorFramebuffer = *view.color;
            RenderTarget* color = renderTargetManager.get(
                {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::ColorType});

            // Brings the rows the target lacks in from guest memory.
            auto fillFromRAM = [&](Framebuffer& framebuffer, RenderTarget& target, uint32_t type, uint8_t fmt) {
                const uint32_t lines = view.height;
                // rowsInTarget counts the rows from the top that the target already has. With 200
                // of 240 rows present and 640 bytes per row, the last 40 rows are read from 128000
                // bytes past the start address. The result is true only if something was uploaded.
                if (framebuffer.rowsInTarget >= lines) {
                    return false;
                }
                const uint32_t first = framebuffer.rowsInTarget;
                const uint32_t rows = lines - first;
                const uint32_t rowBytes = framebuffer.bytesPerRow();
                const uint64_t start = uint64_t(framebuffer.startAddress) + uint64_t(rowBytes) * first;
                bool uploaded = false;
                if (const uint8_t* bytes = fromRDRAM(start, uint64_t(rowBytes) * rows)) {
                    // Keeps the bytes as they were before this pair, filed under its index, as the
                    // readback will later write over guest memory.
                    workload.ramSnapshots.append(h, uint32_t(start), bytes, rowBytes * rows);
                    if (PooledTexture* pooled = framebuffer.copyRAMToPooledTexture(
                            worker, texturePool, type, fmt, rdramBytes(), first, rows, library)) {
                        target.copyFromRAM(worker, *pooled, framebuffer.width, rows, first, library);
                        uploaded = true;
                    }
                }
                framebuffer.rowsInTarget = lines;
                return uploaded;
            };

            bool copied = false;
            if (pair.colorChanged) {
                colorFramebuffer.clearModifiedRegion();
            } else if (colorFramebuffer.changedType(Framebuffer::ColorWrite)) {
                // The address was last written as depth, so its newest pixels are in the depth
                // target there and are copied over from it.
                RenderTarget* source = renderTargetManager.get(
                    {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::DepthType});
                if (!source->isEmpty()) {
                    color->copyFromTarget(worker, *source, 0, 0, source->width, source->height, library);
                    colorFramebuffer.clearModifiedRegion();
                    copied = true;
                }
            }
            // Clears a target that has nothing worth keeping. Resetting the row count makes the
            // fill below load every row, also where colorChanged is set and rows were present.
            if ((colorFramebuffer.rowsInTarget == 0 && !copied) || pair.colorChanged) {
                color->clearColor(worker);
                colorFramebuffer.rowsInTarget = 0;
            }
            fillFromRAM(colorFramebuffer, *color, PooledTexture::ColorType, pair.colorFmt);

            RenderTarget* depth = nullptr;
            bool depthUploaded = false;
            if (view.depth != nullptr) {
                Framebuffer& depthFramebuffer = *view.depth;
                depth = renderTargetManager.get({pair.depthAddress, pair.colorWidth, 2, RenderTargetKey::DepthType});
                bool depthCopied = false;
                if (pair.depthChanged) {
                    depthFramebuffer.clearModifiedRegion();
                } else if (depthFramebuffer.changedType(Framebuffer::DepthWrite)) {
                    // Games often clear depth by drawing to its address as a color image. The
                    // values are then in the color target for that address and have to be brought
                    // across before depth testing.
                    RenderTarget* source =
                        renderTargetManager.get({pair.depthAddress, pair.colorWidth, 2, RenderTargetKey::ColorType});
                    if (!source->isEmpty()) {
                        depth->copyFromTarget(worker, *source, 0, 0, source->width, source->height, library);
                        depthFramebuffer.clearModifiedRegion();
                        depthCopied = true;
                    }
                }
                if ((depthFramebuffer.rowsInTarget == 0 && !depthCopied) || pair.depthChanged) {
                    depth->clearDepth(worker);
                    depthFramebuffer.rowsInTarget = 0;
                }
                depthUploaded = fillFromRAM(depthFramebuffer, *depth, PooledTexture::DepthType,
                                            Framebuffer::DepthFormat);
            }

            framebufferRenderer->recordFramebufferPair(worker, h);
            framebufferManager.nextStamp();
            colorFramebuffer.modifiedRegion.merge(pair.drawnBounds);
            colorFramebuffer.lastWriteType = Framebuffer::ColorWrite;
            // Depth counts as written only if the pair has depth rows to write back and its
            // contents came from guest memory, from this pair's draws or from an earlier color
            // write. Otherwise the type of the last write is left unchanged.
            if (view.depth != nullptr && view.depthWidth != 0 &&
                (depthUploaded || pair.depthWrite || view.depth->lastWriteType == Framebuffer::ColorWrite)) {
                view.depth->modifiedRegion.merge(pair.depthWriteBounds);
                view.depth->lastWriteType = Framebuffer::DepthWrite;
            }

            // Recorded straight after the pair's draws, so it captures the pixels before a later
            // pair in the same run can draw over them.
            colorFramebuffer.readback(worker, *color, view.colorWidth, view.colorTop, view.colorBottom,
                                      pair.colorFmt, readbackCounter++, library);
            if (view.depth != nullptr && view.depthWidth != 0) {
                view.depth->readback(worker, *depth, view.depthWidth, view.depthTop, view.depthBottom,
                                     Framebuffer::DepthFormat, readbackCounter++, library);
            }
        }
        framebufferManager.applyTargetUpdates(context, pair.laterFramebufferOperations);
    }

    worker->commandList->end();
    // The uploads must be complete before the commands that read them are submitted.
    framebufferRenderer->waitForUploaders();
    worker->execute();

    runViews.clear();
    for (uint32_t i = renderedPairCount; i < endPair; i++) {
        if (preparePairFramebuffers(workload, i, view)) {
            runViews.push_back(view);
        }
    }
    // Advanced before the early return below, so both ways out leave the next run starting at the
    // right pair.
    renderedPairCount = endPair;
    if (leaveInFlight) {
        // The game's next look at guest memory comes after the DP interrupt, which waits for
        // `finishRenderToRAM`; the workload thread waits for the ticket.
        inFlight.ticket = ext.sharedState->renderToRAMWatcher->watch();
        // The views outlive this call: finishRenderToRAM needs them to know which rows to write
        // once the ticket is done.
        inFlight.views.swap(runViews);
        workload.renderToRAMTicket = inFlight.ticket;
        return;
    }
    worker->wait();
    writeReadbacksToRAM(runViews);
}

// The GPU must have finished the run. Views are written in pair order, so where two pairs cover
// the same memory the later one wins, as it did when drawn.
void State::writeReadbacksToRAM(const std::vector<PairFramebuffers>& views) {
    const std::span<uint8_t> memory(rdram, rdramSize);
    for (const PairFramebuffers& view : views) {
        view.color->copyReadbackToRAM(memory, view.colorWidth, view.colorTop,
                                      std::min(view.height, view.colorBottom));
        if (view.depth != nullptr && view.depthWidth != 0) {
            view.depth->copyReadbackToRAM(memory, view.depthWidth, view.depthTop,
                                          std::min(view.height, view.depthBottom));
        }
    }
}

void State::endRenderToRAM(const std::vector<Framebuffer*>& drawn) {
    if (ext.textureCache != nullptr) {
        ext.textureCache->decrementLock();
    }
    // Hashes are taken after the pixels are in guest memory. updateScreen compares against them,
    // so a difference there points to a write made since and not to this frame's own output.
    FramebufferManager::storeRAMHashes(rdramBytes(), drawn);
    framebufferRenderer->advanceFrameCounter();
    framebufferCheckPending = true;
}

// Returns true once nothing is in flight, including when nothing was. With wait false it only
// polls, and returns false without touching guest memory while the GPU is still busy.
bool State::finishRenderToRAM(bool wait) {
    if (inFlight.ticket == 0) {
        return true;
    }
    SubmissionWatcher& watcher = *ext.sharedState->renderToRAMWatcher;
    if (wait) {
        watcher.waitFor(inFlight.ticket);
    } else if (!watcher.done(inFlight.ticket)) {
        return false;
    }
    writeReadbacksToRAM(inFlight.views);
    // Zero marks the run as dealt with, so a second call can't write the same old pixels over
    // newer guest memory.
    inFlight.ticket = 0;
    endRenderToRAM(inFlight.drawn);
    // Forgetting idle framebuffers is put off until here because the views and the drawn list hold
    // plain pointers to framebuffers, which had to stay valid up to this point.
    if (inFlight.agingDue) {
        inFlight.agingDue = false;
        forgetIdleFramebuffers();
    }
    return true;
}

} // namespace RO64
