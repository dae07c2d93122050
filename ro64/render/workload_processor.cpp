/*
 * Draws the workloads of a frame request one after another, each with its own command list that is
 * executed and waited for before the next begins. For each workload a first pass sizes the targets
 * of every framebuffer pair and prepares the copies, a second pass hands the draws to the
 * framebuffer renderer, and a third loop records the real commands in pair order. The per-pair
 * results travel between these loops in the scratch vector of pair targets. Framebuffers and
 * targets live in the shared state, so their region, row count and last write type carry over from
 * pair to pair and from frame to frame.
 */
#include "ro64/render/workload_processor.h"

#include <algorithm>
#include <cmath>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/steady_clock.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/render_target_manager.h"
#include "ro64/hle/targets/render_target_scale.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/pair_target_scale.h"
#include "ro64/render/present_statistics.h"
#include "ro64/shaders/shader_cache.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/ubershader.h"
#include "ro64/textures/texture_cache.h"

namespace RO64 {

WorkloadProcessor::WorkloadProcessor(const Setup& setup) : setupRecord(setup) {
    renderer = std::make_unique<WorkloadFramebufferRenderer>(setup.worker, setup.shaderLibrary);
    renderTargetPairMap = std::make_unique<RenderTargetPairMap>(setup.device);
    passSets = std::make_unique<FramebufferRendererPassSets>(setup.device);
    worldSets = std::make_unique<WorkloadDrawDataPassSets>(setup.device);
    // A device that is the CPU reads its timestamps back only under the lock its queue runs
    // under, so a read waits for whatever that queue is executing; there the wall time of the
    // frame's submission is its GPU time.
    if (setup.device->getDescription().type != rhi::RenderDeviceType::CPU) {
        // Two queries, one written at the start of a command list and one at its end.
        queryPool = setup.device->createQueryPool(2);
    }
    if (setup.textureCache != nullptr) {
        palettes = std::make_unique<CachedPaletteTextures>(*setup.textureCache);
    }
}

WorkloadProcessor::~WorkloadProcessor() = default;

void WorkloadProcessor::targetsDropped() { renderTargetPairMap->clear(); }

void WorkloadProcessor::resetRenderTargets() {
    // The pair map goes first because its entries are made from target pointers, the spare
    // target's among them, and would outlive the target that is freed next.
    renderTargetPairMap->clear();
    spareTarget.reset();
    renderer->resetResources();
}

// Submits a single compute group and blocks until it has finished. Without an idle pipeline in the
// shader library it does nothing.
void WorkloadProcessor::idleDispatch() {
    RenderWorker* worker = setupRecord.worker;
    const ShaderLibrary& library = *setupRecord.shaderLibrary;
    if (library.idle == nullptr) {
        return;
    }
    worker->commandList->begin();
    worker->commandList->setPipeline(library.idle.get());
    worker->commandList->setComputePipelineLayout(library.idleLayout.get());
    worker->commandList->dispatch(1, 1, 1);
    worker->commandList->end();
    worker->execute();
    worker->wait();
}

// Looks up the framebuffers and targets of pair p and works out the size they need, but creates no
// texture; processWorkload does that with the size returned here. Empty bounds or a zero size
// return early with drawn still false, and the later loops then skip the pair's draws while still
// running its framebuffer operations.
WorkloadProcessor::PairTargets WorkloadProcessor::setupPairTargets(Workload& workload, uint32_t p,
                                                                   const FrameRequest& request) {
    PairTargets t;
    const FramebufferPair& pair = workload.framebufferPairs[p];
    if (pair.drawnBounds.isEmpty()) {
        return t;
    }
    PipelineSharedState& shared = *setupRecord.sharedState;
    const WorkloadOutput& output = *request.output;
    t.width = pair.colorWidth;
    // A pair carries a width but no height, so the lower edge of what it draws stands in for it.
    // An edge above the image is clamped to 0 and the pair counts as not drawn.
    t.height = uint32_t(std::max(0, pair.drawnBounds.bottom(true)));
    if (t.width == 0 || t.height == 0) {
        return t;
    }
    const PairTargetScale scale = pairTargetScale(t.width, t.height, workload.viSize.height,
                                                  output.resolutionScale.xy(), output.downsampleMultiplier);
    t.scale = scale.scale;

    // With this flag the pair's color image is really a depth image. The color framebuffer stays
    // null and the color address is looked up as depth instead, so the rest of the code must cope
    // with a pair that has a depth target alone.
    const bool drawsNextDepth = (pair.flags & FramebufferPair::ClearsNextDepth) != 0;
    {
        // The present thread reads the shared manager under this lock.
        std::lock_guard lock(shared.framebufferListMutex);
        if (!drawsNextDepth) {
            t.color = &shared.framebufferManager.get(pair.colorAddress, pair.colorSiz, t.width, t.height);
        }
        if (pair.hasDepth()) {
            t.depth = &shared.framebufferManager.get(drawsNextDepth ? pair.colorAddress : pair.depthAddress, 2,
                                                     t.width, t.height);
        } else if (drawsNextDepth) {
            t.depth = &shared.framebufferManager.get(pair.colorAddress, 2, t.width, t.height);
        }
    }
    RenderTargetManager& targets = shared.renderTargetManager;
    if (t.color != nullptr) {
        t.key.color = {t.color->startAddress, t.color->width, t.color->siz, RenderTargetKey::ColorType};
        t.colorTarget = targets.get(t.key.color);
        // When the override makes the manager return the request's own target, the slot becomes
        // part of the key. Otherwise the pair map would see the same key for different output
        // targets shown under one address.
        if (t.colorTarget == request.target && request.target != nullptr) {
            t.key.extra = request.targetSlot;
        }
    }
    const ScaledRect scaled = computeScaledRect(t.width, t.height, t.scale);
    t.misalignment = scaled.misalignment;
    t.targetWidth = scaled.width;
    t.targetHeight = scaled.height;
    if (t.depth != nullptr) {
        t.key.depth = {t.depth->startAddress, t.depth->width, 2, RenderTargetKey::DepthType};
        t.depthTarget = targets.get(t.key.depth);
        t.depthTarget->resolutionScale = t.scale;
    }
    // Targets never shrink.
    for (RenderTarget* target : {t.colorTarget, t.depthTarget}) {
        if (target != nullptr && !target->isEmpty()) {
            // Color and depth share one required size, so the larger of the two decides for both.
            // If 640 is needed and the color target is already 960 wide, the depth target is asked
            // for 960 as well.
            t.targetWidth = std::max(t.targetWidth, target->width);
            t.targetHeight = std::max(t.targetHeight, target->height);
        }
    }
    // The color target carries the alignment values, and the depth target takes over when the pair
    // has no color. processWorkload picks its main target by the same rule when it reads the
    // misalignment back.
    if (RenderTarget* main = t.colorTarget != nullptr ? t.colorTarget : t.depthTarget) {
        main->resolutionScale = t.scale;
        main->downsampleMultiplier = scale.downsampleMultiplier;
        main->scaledMisalignmentX = t.misalignment;
        const uint32_t step = uint32_t(std::lround(t.scale.y));
        // The complement is what is missing to a whole native pixel. At a vertical scale of 4 and
        // a misalignment of 1 it is 3; with no misalignment it is 0. The comparison also keeps the
        // unsigned subtraction from wrapping.
        main->scaledMisalignmentComplementX = t.misalignment != 0 && step > t.misalignment ? step - t.misalignment : 0;
    }
    t.drawn = true;
    return t;
}

// Makes both targets hold the current contents of their framebuffers before the pair is drawn.
// Pixels last written through a target of another type are copied over first, then rows the target
// has never held are loaded from the RAM snapshots. The depth result is handed back through
// depthRowsFromRAM because markWritten needs it.
void WorkloadProcessor::bringIntoTargets(Workload& workload, uint32_t p, PairTargets& t, float2 resolutionScale,
                                         bool& depthRowsFromRAM) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    RenderWorker* worker = setupRecord.worker;
    const ShaderLibrary& library = *setupRecord.shaderLibrary;
    const FramebufferPair& pair = workload.framebufferPairs[p];
    (void)resolutionScale;
    const auto bring = [&](Framebuffer* framebuffer, RenderTarget* target, uint32_t kind, uint8_t fmt,
                           uint32_t pooledType) -> bool {
        if (framebuffer == nullptr || target == nullptr || target->isEmpty()) {
            return false;
        }
        if (framebuffer->changedType(kind)) {
            // The key is rebuilt from the last write type, so it leads to the target that received
            // the newest pixels and not to the one about to be drawn.
            RenderTargetKey lastKey = {framebuffer->startAddress, framebuffer->width, framebuffer->siz,
                                       framebuffer->lastWriteType};
            RenderTarget* written = shared.renderTargetManager.get(lastKey);
            const FixedRect& region = framebuffer->modifiedRegion;
            // The modified region can reach outside the target, so it is cut to the target's
            // bounds before the unsigned casts. A region that ends up empty is not copied.
            const int32_t left = std::max(0, region.left(false));
            const int32_t top = std::max(0, region.top(false));
            const int32_t right = std::min<int32_t>(int32_t(target->width), region.right(true));
            const int32_t bottom = std::min<int32_t>(int32_t(target->height), region.bottom(true));
            if (!written->isEmpty() && written != target && !region.isNull() && right > left && bottom > top) {
                target->copyFromTarget(worker, *written, uint32_t(left), uint32_t(top), uint32_t(right - left),
                                       uint32_t(bottom - top), library);
            }
            // Cleared even when the copy was skipped, so that what markWritten merges next does
            // not drag along an area written under the old type.
            framebuffer->clearModifiedRegion();
        }
        bool fromRAM = false;
        // Rows below rowsInTarget are already there and may be newer than RAM, so they are left
        // alone. With a height of 240 and 200 rows held, the load starts at row 200 and covers 40
        // rows.
        if (framebuffer->height > framebuffer->rowsInTarget) {
            const uint32_t first = framebuffer->rowsInTarget;
            const uint32_t rows = framebuffer->height - first;
            if (PooledTexture* pooled = framebuffer->copySnapshotToPooledTexture(
                    worker, workload.ramSnapshots, workload.texturePool, pooledType, fmt, p, first, rows, library)) {
                target->copyFromRAM(worker, *pooled, framebuffer->width, rows, first, library);
                fromRAM = true;
            }
            // Set even if no snapshot texture came back, so the same rows are not requested again
            // for the next pair.
            framebuffer->rowsInTarget = framebuffer->height;
        }
        return fromRAM;
    };
    bring(t.color, t.colorTarget, Framebuffer::ColorWrite, pair.colorFmt, PooledTexture::ColorType);
    depthRowsFromRAM = bring(t.depth, t.depth != nullptr ? t.depthTarget : nullptr, Framebuffer::DepthWrite,
                             Framebuffer::DepthFormat, PooledTexture::DepthType);
}

// Records on the framebuffers what the pair has just written, for the copies that later pairs make
// in bringIntoTargets. Color and depth receive the same stamp, since one pair wrote both.
void WorkloadProcessor::markWritten(const FramebufferPair& pair, const PairTargets& t, float2 resolutionScale,
                                    bool depthRowsFromRAM) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    const uint64_t stamp = shared.framebufferManager.nextStamp();
    if (t.color != nullptr) {
        t.color->modifiedRegion.merge(pair.drawnBounds.scaled(resolutionScale.x, resolutionScale.y));
        t.color->lastWriteType = Framebuffer::ColorWrite;
        t.color->fmt = pair.colorFmt;
        t.color->modificationStamp = stamp;
    }
    // Beside a color image, depth changes just where depth writes happened. Without one, the drawn
    // bounds are themselves the depth area.
    const FixedRect depthRect = t.color != nullptr ? pair.depthWriteBounds : pair.drawnBounds;
    // Depth that was merely tested stays unmarked: no rows arrived from RAM, its last write was
    // already a depth write, and the pair writes no depth. If any of these fails, the depth target
    // holds something new and has to be recorded as the latest version, provided its bounds are
    // not null.
    const bool skipDepth = t.color != nullptr && !depthRowsFromRAM && t.depth != nullptr &&
                           !t.depth->changedType(Framebuffer::DepthWrite) && !pair.depthWrite;
    if (t.depth != nullptr && !skipDepth && !depthRect.isNull()) {
        t.depth->modifiedRegion.merge(depthRect.scaled(resolutionScale.x, resolutionScale.y));
        t.depth->lastWriteType = Framebuffer::DepthWrite;
        t.depth->fmt = Framebuffer::DepthFormat;
        t.depth->modificationStamp = stamp;
    }
}

void WorkloadProcessor::processWorkload(const FrameRequest& request) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    RenderWorker* worker = setupRecord.worker;
    const ShaderLibrary& library = *setupRecord.shaderLibrary;
    WorkloadRing& workloads = *setupRecord.workloads;
    const WorkloadOutput& output = *request.output;
    const float2 resolutionScale = output.resolutionScale.xy();
    // Held until the function returns, through every wait for the GPU, so any other holder of this
    // mutex has to wait for the whole frame.
    std::lock_guard presentLock(shared.presentFramebufferMutex);
    const uint32_t sampleCount = shared.renderTargetManager.getMultisampling().sampleCount;
    if (Ubershader* ubershader = setupRecord.shaderCache != nullptr ? setupRecord.shaderCache->ubershader() : nullptr;
        ubershader != nullptr && ubershader != joinedUbershader) {
        // Its variants are read only once every builder is done.
        ubershader->waitForPipelines();
        joinedUbershader = ubershader;
    }
    const int64_t cpuStart = threadCpuTimeNow();
    int64_t excludedCpu = 0;
    cpuTimer.clear();
    cpuTimer.start();

    uploaders.clear();
    std::vector<BufferUploader*> interpolationUploaders;
    if (setupRecord.interpolation != nullptr) {
        // The interpolation passes run once per frame, ahead of the workload loop. The uploaders
        // they add are waited for with every workload below, and the world matrices they provide
        // are read when the second set of draw data is prepared.
        InterpolationPassContext context;
        context.worker = worker;
        context.workloads = &workloads;
        context.currentGroups = request.currentGroups;
        context.previousGroups = request.previousGroups;
        context.currentWeight = request.currentWeight;
        context.previousWeight = request.previousWeight;
        context.aspectRatioScale = output.aspectRatioScale;
        context.matchResults = request.matchResults;
        setupRecord.interpolation->runPasses(context, interpolationUploaders);
    }
    {
        std::lock_guard lock(shared.framebufferListMutex);
        shared.framebufferManager.resetFrameState();
    }
    // Without multisampling the displayed framebuffer is drawn straight into the requested target
    // by way of the override. With it, the pair draws into its own multisampled target and is
    // resolved into the requested one after its draws.
    const bool overridden = request.target != nullptr && sampleCount <= 1;
    if (overridden) {
        shared.renderTargetManager.setOverride(request.displayedKey, request.target);
    }
    const bool previousMatched = request.previousGroups != nullptr && request.previousGroups->matched;

    for (uint32_t w : request.currentGroups->workloadIndices) {
        Workload& workload = workloads[w];
        const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount,
                                                      uint32_t(workload.framebufferPairs.size()));
        // The debug view can stop the frame early. A framebuffer index of 2 draws pairs 0 to 2,
        // capped at the pairs that exist, and a negative index draws all of them. The draw call
        // limit L follows the same rule but is applied through each pair's budget.
        const uint32_t P = workload.debugView.viewFramebufferIndex >= 0
                               ? std::min<uint32_t>(uint32_t(workload.debugView.viewFramebufferIndex) + 1, pairCount)
                               : pairCount;
        const uint32_t L = workload.debugView.viewDrawCallIndex >= 0
                               ? uint32_t(workload.debugView.viewDrawCallIndex) + 1
                               : workload.drawCallCount;

        workload.clearOutputMarksFirst();
        VertexPassParams vertexParams;
        vertexParams.workload = &workload;
        vertexParams.previousWeight = request.previousWeight;
        vertexParams.currentWeight = request.currentWeight;
        passSets->prepareDrawBufferRanges(vertexParams);
        if (previousMatched && setupRecord.interpolation != nullptr) {
            workload.clearOutputMarksSecond();
            VertexPassParams swapped = vertexParams;
            // The second set of draw data is prepared with the two weights exchanged, and only
            // when the previous frame was matched.
            std::swap(swapped.previousWeight, swapped.currentWeight);
            worldSets->prepareDrawBufferRanges(swapped, setupRecord.interpolation->worldMatrices(w));
        }

        // First pass: targets sized, storage recycled, copies prepared.
        pairs.assign(P, PairTargets());
        remembered.clear();
        listed.clear();
        FramebufferOperationContext context;
        context.worker = worker;
        context.shaderLibrary = &library;
        context.renderTargets = &shared.renderTargetManager;
        context.texturePool = &workload.texturePool;
        context.snapshots = &workload.ramSnapshots;
        context.resolutionScale = resolutionScale;
        context.palettes = palettes.get();
        context.frame = workload.frameNumber;
        context.resizedTargets = &remembered;
        // Several pairs can share a target, and a later pair may make it grow. All sizes are
        // therefore settled for the whole workload before the second pass puts any target into the
        // pair map.
        for (uint32_t p = 0; p < P; p++) {
            PairTargets& t = pairs[p] = setupPairTargets(workload, p, request);
            if (t.drawn) {
                for (Framebuffer* framebuffer : {t.color, t.depth}) {
                    if (framebuffer != nullptr) {
                        framebuffer->storage.recycle();
                    }
                }
                if (t.colorTarget != nullptr && t.colorTarget->setup(worker, t.targetWidth, t.targetHeight)) {
                    remembered.insert(t.colorTarget);
                    // A target that was set up anew has lost its rows, so the count returns to 0
                    // and bringIntoTargets loads the image from RAM again.
                    t.color->rowsInTarget = 0;
                }
                // A pair without a depth image still gets a depth target. One spare, made on first
                // use, serves all such pairs and grows to the largest size asked of it.
                if (t.depth == nullptr) {
                    if (spareTarget == nullptr) {
                        spareTarget = std::make_unique<RenderTarget>(0, RenderTarget::DepthUsage,
                                                                     shared.renderTargetManager.getMultisampling(),
                                                                     shared.renderTargetManager.getUsesHDR());
                    }
                    if (spareTarget->setup(worker, t.targetWidth, t.targetHeight)) {
                        remembered.insert(spareTarget.get());
                    }
                    t.depthTarget = spareTarget.get();
                    if (t.colorTarget != nullptr) {
                        listed.emplace_back(t.colorTarget, spareTarget.get());
                    }
                } else if (t.depthTarget != nullptr) {
                    if (t.colorTarget != nullptr) {
                        listed.emplace_back(t.colorTarget, t.depthTarget);
                    }
                    if (t.depthTarget->setup(worker, t.targetWidth, t.targetHeight)) {
                        remembered.insert(t.depthTarget);
                        t.depth->rowsInTarget = 0;
                    }
                }
            }
            context.sequence = p;
            const FramebufferPair& pair = workload.framebufferPairs[p];
            // Copies are prepared for undrawn pairs too, since their operations may feed a later
            // pair. The sequence is the pair's index, and the third loop sets it again before
            // applying the same operations.
            shared.framebufferManager.applyCopyOperations(context, pair.framebufferOperations);
            shared.framebufferManager.applyCopyOperations(context, pair.laterFramebufferOperations);
        }
        // A color target may have grown for a later pair after its depth partner was sized. Going
        // over the listed pairs once more brings each depth target up to the final size of its
        // color target.
        for (auto& [color, depth] : listed) {
            if (!color->isEmpty() && depth->setup(worker, color->width, color->height)) {
                remembered.insert(depth);
            }
        }
        // Map entries built on a resized target refer to its former texture, so they are dropped
        // here and built again by the insert in the second pass.
        for (RenderTarget* target : remembered) {
            renderTargetPairMap->erase(target);
        }

        if (setupRecord.textureCache != nullptr) {
            // Paired with decrementLock at the end of the loop body, after the GPU wait, so the
            // lock covers the whole time in which the submitted draws may read cached textures.
            setupRecord.textureCache->incrementLock();
            renderer->syncTextureCache(setupRecord.textureCache);
        }
        {
            std::lock_guard lock(shared.framebufferListMutex);
            for (uint32_t p = 0; p < P; p++) {
                shared.framebufferManager.eraseFramebuffers(workload.framebufferPairs[p].framebufferAddresses);
            }
        }
        texturePool.releaseAll();
        shared.framebufferManager.clearReinterpretationCount();
        // The editor's switches, written on the display-list thread; read once per frame.
        const WorkloadThread* thread = setupRecord.thread;
        const bool ubershadersVisible = thread != nullptr && thread->ubershadersVisible.load(std::memory_order_relaxed);
        const bool ubershadersOnly = thread != nullptr && thread->ubershadersOnly.load(std::memory_order_relaxed);
        renderer->resetFramebuffers(ubershadersVisible, 1.0f, shared.renderTargetManager.getMultisampling());

        // Second pass: the draws.
        uint32_t earlierCalls = 0;
        for (uint32_t p = 0; p < P; p++) {
            PairTargets& t = pairs[p];
            const FramebufferPair& pair = workload.framebufferPairs[p];
            const uint32_t budget = pairDrawBudget(pair.drawCallCount, L, earlierCalls);
            // Advanced before the check for undrawn pairs, so that the limit L counts calls over
            // the whole workload. After pairs of 10 and 5 calls the third pair is passed 15,
            // whether or not the first two were drawn.
            earlierCalls += pair.drawCallCount;
            if (!t.drawn) {
                continue;
            }
            RenderTargetPair& entry = renderTargetPairMap->insert(t.key, t.colorTarget, t.depthTarget);
            WorkloadFramebufferRenderer::DrawParams params;
            params.targetEntry = &entry;
            params.workload = &workload;
            params.fbPairIndex = p;
            params.fbWidth = t.width;
            params.targetWidth = t.targetWidth;
            params.targetHeight = t.targetHeight;
            params.shaderCache = setupRecord.shaderCache;
            params.resolutionScale = {t.scale.x, t.scale.y, 0.0f, 0.0f};
            params.aspectRatioSource = output.gameAspectRatio;
            params.aspectRatioTarget = output.targetAspectRatio;
            params.extAspectPercentage = output.extendedAspectPercentage;
            const RenderTarget* main = t.colorTarget != nullptr ? t.colorTarget : t.depthTarget;
            params.horizontalMisalignment = main != nullptr ? float(main->scaledMisalignmentX) : 0.0f;
            params.ubershadersOnly = ubershadersOnly;
            params.postBlendNoise = output.postBlendNoise;
            params.postBlendNoiseNegative = output.postBlendNoiseNegative;
            params.maxDrawCount = budget;
            // Taken before the draws are recorded, so the count equals the index of the record
            // about to be added. The third loop uses it to replay the pair into the command list.
            t.record = int32_t(renderer->recordCount());
            renderer->recordDrawCalls(params);
        }

        // The uploads this frame waits for.
        uploaders.clear();
        DrawData& data = workload.drawData;
        // Both arrays are walked in parallel, so the shorter one sets the count.
        const uint32_t tileCount = uint32_t(std::min(data.gpuTiles.size(), data.callTiles.size()));
        if (tileCount > 0 && setupRecord.drawDataUploaders[2] != nullptr && setupRecord.textureCache != nullptr) {
            // The texture references are written into the GPU tiles before the upload is
            // submitted, because the uploader reads from that same array.
            renderer->updateTextureReferences(data.callTiles.data(), tileCount, data.gpuTiles.data(),
                                              &shared.framebufferManager, setupRecord.textureCache,
                                              workload.frameNumber);
            BufferUploader::Upload upload;
            upload.data = data.gpuTiles.data();
            upload.begin = 0;
            upload.end = tileCount;
            upload.stride = sizeof(GPUTile);
            upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
            upload.target = &workload.drawBuffers[uint32_t(DrawRange::GPUTiles)];
            setupRecord.drawDataUploaders[2]->submit(worker, {upload});
            uploaders.push_back(setupRecord.drawDataUploaders[2]);
        }
        // The deltas were submitted elsewhere; their uploader is listed here so that this frame
        // waits for it as well.
        if (request.matchResults.deltasUploaded && setupRecord.drawDataUploaders[1] != nullptr) {
            uploaders.push_back(setupRecord.drawDataUploaders[1]);
        }
        uploaders.insert(uploaders.end(), interpolationUploaders.begin(), interpolationUploaders.end());

        std::unique_lock<std::mutex> workerLock;
        if (setupRecord.thread != nullptr) {
            // Taken before the list is begun and released after the wait, so another user of the
            // worker that takes this mutex cannot touch the command list while it is recorded or
            // executing. Without a thread in the setup no lock is taken.
            workerLock = std::unique_lock(setupRecord.thread->workerMutex());
        }
        rhi::RenderCommandList* list = worker->commandList.get();
        list->begin();
        if (queryPool != nullptr) {
            list->resetQueryPool(queryPool.get(), 0, 2);
            list->writeTimestamp(queryPool.get(), 0);
        }
        renderer->uploadDrawBuffers(workload);
        renderer->commitUploads(uploaders, passSets.get(), previousMatched ? worldSets.get() : nullptr, workload);
        uint32_t recorded = 0;
        for (uint32_t p = 0; p < P; p++) {
            PairTargets& t = pairs[p];
            const FramebufferPair& pair = workload.framebufferPairs[p];
            context.sequence = p;
            context.texturePool = &workload.texturePool;
            // Earlier operations see the contents from before the pair's draws, and the later ones
            // after the loop body see its result. Swapping the two would make them read the wrong
            // version of the framebuffer.
            shared.framebufferManager.applyTargetUpdates(context, pair.framebufferOperations);
            if (t.drawn) {
                bool depthRowsFromRAM = false;
                // Has to come before the pair's draws, since the copies and the RAM rows would
                // otherwise paint over them.
                bringIntoTargets(workload, p, t, resolutionScale, depthRowsFromRAM);
                if (t.record >= 0) {
                    renderer->recordFramebufferPair(uint32_t(t.record));
                    recorded++;
                }
                // At most one color and one depth target, hence two entries. Both are moved to
                // read layouts after drawing, so that later copies, the resolve and texture reads
                // can sample them.
                rhi::RenderTextureBarrier toRead[2];
                uint32_t count = 0;
                if (t.colorTarget != nullptr && !t.colorTarget->isEmpty()) {
                    toRead[count++] = {t.colorTarget->texture.get(), rhi::RenderTextureLayout::SHADER_READ};
                }
                if (t.depthTarget != nullptr && !t.depthTarget->isEmpty()) {
                    toRead[count++] = {t.depthTarget->texture.get(), rhi::RenderTextureLayout::DEPTH_READ};
                }
                if (count > 0) {
                    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, toRead, count);
                }
                // The resolve happens right after the displayed pair, so a later pair that draws
                // into the same color target no longer changes the image that is shown.
                if (sampleCount > 1 && request.target != nullptr && p == request.displayedPairIndex &&
                    t.colorTarget != nullptr && !t.colorTarget->isEmpty()) {
                    request.target->setup(worker, t.colorTarget->width, t.colorTarget->height);
                    request.target->resolveFromTarget(worker, *t.colorTarget, library);
                }
                // Must follow bringIntoTargets, which still needs the previous write type and
                // region that this call overwrites.
                markWritten(pair, t, resolutionScale, depthRowsFromRAM);
            }
            shared.framebufferManager.applyTargetUpdates(context, pair.laterFramebufferOperations);
        }
        (void)recorded;
        if (queryPool != nullptr) {
            list->writeTimestamp(queryPool.get(), 1);
        }
        list->end();
        const int64_t submitStart = threadCpuTimeNow();
        // The command list uses buffers that the uploaders fill, so they have to be finished
        // before it is executed.
        renderer->waitForUploaders();
        const int64_t executeStart = steadyClockNow();
        worker->execute();
        worker->wait();
        // Covers the wait for the uploaders, the submission and the GPU wait, which are subtracted
        // from this thread's own CPU time at the end.
        excludedCpu += threadCpuTimeNow() - submitStart;
        if (queryPool == nullptr) {
            gpuTimer.log(double(steadyClockNow() - executeStart) / 1000000.0);
        }
        if (workerLock.owns_lock()) {
            workerLock.unlock();
        }

        if (queryPool != nullptr) {
            // Read after the wait, when both timestamps have been written. If no results come
            // back, the timer gets no entry for this workload.
            queryPool->queryResults();
            const uint64_t* results = queryPool->getResults();
            if (results != nullptr) {
                gpuTimer.log(double(results[1] - results[0]) / 1000000.0);
            }
        }
        if (setupRecord.textureCache != nullptr) {
            setupRecord.textureCache->decrementLock();
        }
    }

    if (overridden) {
        // Removed once all workloads are done, so that later lookups of the displayed key get the
        // manager's own target again.
        shared.renderTargetManager.removeOverride(request.displayedKey);
    }
    renderer->advanceFrameCounter();
    ownCpu += threadCpuTimeNow() - cpuStart - excludedCpu;
    // The first frame is drawn: the specialized shaders that the application held back until
    // now may be compiled.
    if (frames++ == 0 && setupRecord.shaderCache != nullptr) {
        setupRecord.shaderCache->releaseCompiles();
    }
    cpuTimer.end();
    cpuTimer.logAccumulated();
}

} // namespace RO64
