// One present of the "RO64 Present" thread: the entry's framebuffer operations, the image the
// VI shows, and the frames drawn from it (one, or the workload thread's interpolated frames).
#include "ro64/render/present_thread.h"

#include <algorithm>
#include <chrono>
#include <span>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/framebuffers/framebuffer_manager.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/targets/render_target_manager.h"
#include "ro64/render/present_pacing.h"
#include "ro64/render/render_hooks.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

namespace {
// How long a present waits for an interpolated frame before it shows the ones it has.
constexpr std::chrono::milliseconds kInterpolatedFrameWait{50};
}  // namespace

// Runs the entry's operations, picks the image, then acquires, draws, paces and presents each
// frame. Once swapChainValid turns false nothing more is drawn or presented, but the remaining
// iterations still release the lock, update the record and wake the waiting threads.
void PresentThread::present(const Present& entry, bool& swapChainValid) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    float4 resolutionScale;
    EnhancementConfiguration::PresentationMode mode;
    bool removeBlackBorders = false;
    UserConfiguration::Filtering filtering;
    uint32_t gameRate = 0;
    uint32_t targetRate = 0;
    {
        // Copied once, so that every frame of this present uses the same settings and the lock is
        // not held during the waits below.
        std::lock_guard lock(shared.configurationMutex);
        resolutionScale = shared.resolutionScale;
        mode = shared.enhancementConfig.presentation.mode;
        removeBlackBorders = shared.enhancementConfig.presentation.removeBlackBorders;
        filtering = shared.userConfig.filtering;
        gameRate = shared.gameRate;
        targetRate = shared.presentTargetRate;
    }
    const uint32_t sampleCount = shared.renderTargetManager.getMultisampling().sampleCount;

    // Finished on the GPU before the lookup, which searches the same framebuffer manager and may
    // show what these operations wrote.
    applyFramebufferOperations(entry, resolutionScale.xy());
    FrameImage image = findImage(entry, mode == EnhancementConfiguration::PresentationMode::SkipBuffering);

    rhi::RenderSwapChain* swapChain = setupRecord.swapChain;
    // Built whenever the list is empty, one per swap chain texture in order, so the index
    // acquireTexture returns also selects the framebuffer.
    if (swapChainFramebuffers.empty()) {
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const rhi::RenderTexture* attachment = swapChain->getTexture(i);
            rhi::RenderFramebufferDesc desc;
            desc.colorAttachments = &attachment;
            desc.colorAttachmentsCount = 1;
            swapChainFramebuffers.push_back(setupRecord.device->createFramebuffer(desc));
        }
    }

    // Can shrink inside the loop, when a record completes with fewer frames than expected or an
    // in-between frame comes too late.
    uint32_t count = image.count;
    for (uint32_t i = 0; i < count; i++) {
        RenderTarget* frameTarget = image.target;
        // Stays 0 for the framebuffer's own target shown ahead of interpolated frames; the
        // record's count is then left alone below.
        uint32_t presentedCount = 0;
        uint32_t usedRecord = 0;  // the record this frame is counted in
        if (count > 1) {
            // For three frames, multisampling reads interpolated targets 0, 1 and 2; with one
            // sample the frames are the framebuffer's own target, then targets 0 and 1.
            if (sampleCount > 1 || i > 0) {
                // Frame k of the interpolated targets; with one sample the first frame is the
                // framebuffer's own target.
                const uint32_t k = sampleCount > 1 ? i : i - 1;
                std::unique_lock lock(shared.interpolationMutex);
                // Turns true when target k is filled, when the record is complete without it, or
                // when the thread is stopping. The code after the wait has to tell these three
                // apart.
                const auto ready = [&] {
                    const InterpolationRecord& record = shared.interpolationRecords[image.record];
                    return record.readyCount > k || (record.readyCount == k && record.complete) || !running;
                };
                // An in-between frame that is not ready in time is dropped: the workload
                // thread may be waiting for this present to end before it renders on.
                if (!shared.interpolationCondition.wait_for(lock, kInterpolatedFrameWait, ready)) {
                    // Leaving at this point is allowed because the frame before has already set
                    // presentingRecord back to -1 and no swap chain texture is held for this one.
                    if (i > 0) {
                        count = i;
                        break;
                    }
                    // The first frame cannot be dropped, so it waits without a time limit; the
                    // predicate tests `running` so that a stop can end this wait as well.
                    shared.interpolationCondition.wait(lock, ready);
                }
                if (!running) {
                    break;
                }
                const InterpolationRecord& record = shared.interpolationRecords[image.record];
                usedRecord = image.record;
                // Announces under the lock which record is being read; it goes back to -1 once the
                // frame has been drawn.
                shared.presentingRecord = int(usedRecord);
                // The record ended before frame k. As readyCount equals k and k is at most i,
                // count drops to k and this frame is not drawn: with one sample, i = 2 and k = 1
                // give min(3, 1) = 1. The record is still marked presented up to its total, so
                // nobody waits for frames that will not come.
                if (record.readyCount == k && record.complete) {
                    count = std::min(i + 1, record.readyCount);
                    presentedCount = record.totalCount;
                } else {
                    presentedCount = record.presentedCount + 1;
                }
                // Released before framebufferListMutex is taken, so this thread does not hold the
                // two at once here.
                lock.unlock();
                std::lock_guard listLock(shared.framebufferListMutex);
                frameTarget = i < count && k < shared.interpolatedTargets.size()
                                  ? shared.interpolatedTargets[k].get()
                                  : nullptr;
            }
        } else {
            // A single frame stands for the whole record, so all of its frames count as presented.
            // A total of 0 leaves the record untouched below.
            std::lock_guard lock(shared.interpolationMutex);
            presentedCount = currentRecord().totalCount;
            usedRecord = shared.interpolationIndex & 1;
        }

        uint32_t textureIndex = 0;
        bool acquired = false;
        if (i < count && swapChainValid) {
            swapChainValid =
                outsideOwnTime([&] { return swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex); });
            // Kept apart from swapChainValid, which drawFrame may still turn false; presenting
            // needs a texture that was both acquired and drawn.
            acquired = swapChainValid;
            if (acquired) {
                swapChainValid = drawFrame(entry, frameTarget, textureIndex, resolutionScale, filtering,
                                           removeBlackBorders);
            }
        }

        // The upload writes the target this lock guards, so it must have finished before the
        // unlock. If drawFrame ran, it has already submitted the upload and the call does nothing.
        // Clearing the flag keeps later frames and the end of the method from unlocking twice.
        if (image.framebufferLocked) {
            submitRecordedUpload();
            shared.presentFramebufferMutex.unlock();
            image.framebufferLocked = false;
        }
        {
            std::lock_guard lock(shared.interpolationMutex);
            // The record the frame was taken from: the workload thread may have moved to the
            // other one meanwhile.
            if (presentedCount != 0) shared.interpolationRecords[usedRecord].presentedCount = presentedCount;
            shared.presentingRecord = -1;
        }
        // Wakes threads that wait for the new presentedCount or for presentingRecord to return to
        // -1.
        shared.interpolationCondition.notify_all();
        // Done once per entry, after its first frame and whether or not that frame could be drawn.
        if (i == 0) {
            markPresented(entry);
        }
        if (acquired && swapChainValid) {
            // The deadline counts from the previous present; without one the frame goes out at
            // once.
            if (const std::optional<int64_t> deadline = presentDeadline(lastPresentTime, targetRate, gameRate)) {
                clock->sleepUntil(*deadline);
            }
            if (usePresentWait) {
                outsideOwnTime([&] { swapChain->wait(); });
            }
            // Taken after both waits and just before presenting, so the next deadline is measured
            // from when this frame was handed over.
            lastPresentTime = clock->now();
            // drawFrame's submission signals this semaphore, which keeps the texture from being
            // shown before its drawing is done.
            rhi::RenderCommandSemaphore* waits[] = {releaseSemaphores[textureIndex].get()};
            swapChainValid = outsideOwnTime([&] { return swapChain->present(textureIndex, waits, 1); });
            presentTimer.endLog();
            presentCount++;
        }
    }
    // Covers a way out of the loop that did not reach the submit and unlock above; otherwise both
    // steps do nothing. The order is the same: submit first, then unlock.
    submitRecordedUpload();
    if (image.framebufferLocked) {
        shared.presentFramebufferMutex.unlock();
    }
}

void PresentThread::applyFramebufferOperations(const Present& entry, float2 resolutionScale) {
    if (entry.framebufferOperations.empty()) {
        return;
    }
    PresentQueue& queue = *setupRecord.presentQueue;
    PipelineSharedState& shared = *setupRecord.sharedState;
    // Held until the GPU has finished, since the operations take textures from the queue's own
    // pool.
    std::lock_guard lock(queue.mutex);
    setupRecord.presentGraphicsWorker->commandList->begin();
    FramebufferOperationContext context;
    context.worker = setupRecord.presentGraphicsWorker;
    context.shaderLibrary = setupRecord.shaderLibrary;
    context.renderTargets = &shared.renderTargetManager;
    context.texturePool = &queue.ramOutputPool;
    context.resolutionScale = resolutionScale;
    shared.framebufferManager.applyOperations(context, entry.framebufferOperations);
    submitAndWait(setupRecord.presentGraphicsWorker);
}

// Chooses the target to show and the number of frames. When framebufferLocked is set in the
// result, presentFramebufferMutex is still locked and the caller has to unlock it. A null target
// makes a black frame.
PresentThread::FrameImage PresentThread::findImage(const Present& entry, bool skipBuffering) {
    FrameImage image;
    const VIFramebufferSize size = entry.vi.fbDimensions();
    if (!entry.vi.visible() || size.width == 0 || size.height == 0) {
        return image;  // a black frame
    }
    PipelineSharedState& shared = *setupRecord.sharedState;
    Framebuffer* framebuffer = nullptr;
    Framebuffer* candidate = nullptr;
    {
        // The workload thread adds framebuffers to the shared manager under this lock.
        std::lock_guard lock(shared.framebufferListMutex);
        // When RAM output is forced the lookup is skipped, and the null framebuffer leads to the
        // upload path below.
        if (!setupRecord.presentQueue->forceRAMOutput) {
            framebuffer = shared.framebufferManager.find(entry.vi.fbAddress());
        }
        candidate = framebuffer;
        // An override address that has no framebuffer falls back to the one the VI points at.
        if (candidate != nullptr && entry.useOverrideAddress) {
            if (Framebuffer* viewed = shared.framebufferManager.find(entry.overrideAddress)) {
                candidate = viewed;
            }
        }
        if (framebuffer != nullptr && candidate != nullptr) {
            // Clears the mark on each framebuffer it passes and sets it on the candidate, where
            // the walk ends. The mark decides below whether interpolated frames may follow.
            for (uint32_t address : shared.depthFramebufferAddresses) {
                Framebuffer* drawn = shared.framebufferManager.find(address);
                if (drawn == nullptr) {
                    continue;
                }
                drawn->displayed = false;
                if (!entry.useOverrideAddress && skipBuffering) {
                    // "Skip Buffering": the framebuffer that one of the last VIs showed over the
                    // same display area is shown now.
                    for (uint32_t h = 0; h < 3; h++) {
                        // All four comparisons must hold, so a framebuffer that was not recently
                        // on screen in this same form is not shown ahead of its turn.
                        const VIHistory::Entry& shown = viHistory.entry(h);
                        if (shown.vi.fbAddress() == drawn->startAddress && shown.frameCount == drawn->width &&
                            shown.vi.fbSiz() == drawn->siz && shown.vi.sameDisplayArea(entry.vi)) {
                            candidate = drawn;
                            break;
                        }
                    }
                }
                if (drawn == candidate) {
                    drawn->displayed = true;
                    break;
                }
            }
        }
    }
    if (framebuffer == nullptr || candidate == nullptr) {
        // uploadRAMImage locks presentFramebufferMutex itself and returns with it held, which is
        // why the flag is set without a lock call here.
        image.target = uploadRAMImage(entry);
        image.framebufferLocked = true;
        return image;
    }

    if (candidate->displayed) {
        // Two records take turns by the index's lowest bit: index 6 uses record 0, index 7 uses
        // record 1.
        std::lock_guard lock(shared.interpolationMutex);
        // Interpolated frames follow; a record not yet filled still shows one frame.
        image.record = shared.interpolationIndex & 1;
        image.count = std::max(1u, shared.interpolationRecords[image.record].totalCount);
    } else {
        // Stays locked past the return, until present() has drawn the frame from this target.
        shared.presentFramebufferMutex.lock();
        image.framebufferLocked = true;
    }
    const RenderTargetKey key = {candidate->startAddress, candidate->width, candidate->siz, RenderTargetKey::ColorType};
    RenderTarget* target = shared.renderTargetManager.get(key, true);
    image.target = target->isEmpty() ? nullptr : target;
    // The last write went through a target of another type, so the newest pixels are there. They
    // are copied into the color target before it is shown.
    if (image.target != nullptr && candidate->changedType(Framebuffer::ColorWrite)) {
        RenderTargetKey lastKey = key;
        lastKey.type = candidate->lastWriteType;
        RenderTarget* written = shared.renderTargetManager.get(lastKey, true);
        const FixedRect& region = candidate->modifiedRegion;
        // The region is kept in the target's own pixels.
        const int32_t left = std::max(0, region.left(false));
        const int32_t top = std::max(0, region.top(false));
        const int32_t right = std::min<int32_t>(int32_t(image.target->width), region.right(true));
        const int32_t bottom = std::min<int32_t>(int32_t(image.target->height), region.bottom(true));
        // Clamping can leave nothing, for a region wholly outside the target. The test also keeps
        // the differences positive before they are cast to unsigned. A region from -4 to 330 on a
        // target 320 wide copies 0 to 320.
        if (!written->isEmpty() && !region.isNull() && right > left && bottom > top) {
            setupRecord.presentGraphicsWorker->commandList->begin();
            image.target->copyFromTarget(setupRecord.presentGraphicsWorker, *written, uint32_t(left), uint32_t(top),
                                         uint32_t(right - left), uint32_t(bottom - top), *setupRecord.shaderLibrary);
            submitAndWait(setupRecord.presentGraphicsWorker);
        }
    }
    // Pushed after the search, so this VI is not compared with itself. The width is that of the
    // framebuffer the VI points at, even when another candidate is shown.
    pushHistory(entry, framebuffer->width);
    return image;
}

// Records the copy of the entry's RAM image into a render target without submitting it, and
// returns with presentFramebufferMutex locked.
RenderTarget* PresentThread::uploadRAMImage(const Present& entry) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    const VIFramebufferSize size = entry.vi.fbDimensions();
    const uint8_t siz = uint8_t(entry.vi.fbSiz());
    // The entry holds the framebuffer's bytes from its first one, so the record reads them
    // from address 0 of that copy.
    ramFramebuffer.startAddress = 0;
    ramFramebuffer.siz = siz;
    ramFramebuffer.width = size.width;
    ramFramebuffer.height = size.height;
    // Needs siz and width set first, as the row size depends on them. 640 bytes per row and 240
    // lines give an end of 153600.
    ramFramebuffer.endAddress = ramFramebuffer.bytesPerRow() * size.height;
    shared.presentFramebufferMutex.lock();

    // The target is looked up by the VI's real address, unlike the record above, which starts at
    // 0.
    const RenderTargetKey key = {entry.vi.fbAddress(), size.width, siz, RenderTargetKey::ColorType};
    RenderTarget* target = shared.renderTargetManager.get(key, true);
    RenderWorker* worker = setupRecord.presentGraphicsWorker;
    target->setup(worker, size.width, size.height);
    // RAM holds the image at its native size; drawFrame takes the scale and multiplier from the
    // target, so values left from earlier rendering must not remain.
    target->resolutionScale = {1.0f, 1.0f};
    target->downsampleMultiplier = 1;
    ramFramebuffer.storage.recycle();
    // Recorded here and submitted with the first frame (or at the end of the present when no
    // frame is drawn): one submission and wait instead of two.
    worker->commandList->begin();
    // If no pooled texture comes back, the target shows the clear instead of what it held before.
    target->clearColor(worker);
    const std::span<const uint8_t> image(entry.ramImage.data(), entry.ramImage.size());
    if (PooledTexture* pooled = ramFramebuffer.copyRAMToPooledTexture(worker, ramTexturePool, PooledTexture::ColorType,
                                                                      0, image, 0, size.height,
                                                                      *setupRecord.shaderLibrary)) {
        target->copyFromRAM(worker, *pooled, size.width, size.height, 0, *setupRecord.shaderLibrary);
    }
    // Tells drawFrame to carry on with the open command list instead of beginning it again, and
    // submitRecordedUpload that there is work to submit.
    uploadRecorded = true;
    // The marks only matter to the next upload, which comes after this one's submission.
    ramTexturePool.releaseAll();
    pushHistory(entry, size.width);
    return target->isEmpty() ? nullptr : target;
}

void PresentThread::submitRecordedUpload() {
    // No frame took the upload: it still runs, so that the target holds the image.
    if (uploadRecorded) {
        uploadRecorded = false;
        submitAndWait(setupRecord.presentGraphicsWorker);
    }
}

void PresentThread::pushHistory(const Present& entry, uint32_t width) {
    // Repeats and unchanged VIs are left out; otherwise they would push out the older VIs that
    // findImage compares with.
    if (!entry.repeat && viHistory.getVI().vi != entry.vi) {
        viHistory.pushVI(entry.vi, width);
    }
}

// Records one frame, submits it and waits for the GPU. False means the submission failed, which
// present() treats as an invalid swap chain.
bool PresentThread::drawFrame(const Present& entry, RenderTarget* target, uint32_t textureIndex,
                              float4 resolutionScale, UserConfiguration::Filtering filtering,
                              bool removeBlackBorders) {
    rhi::RenderSwapChain* swapChain = setupRecord.swapChain;
    RenderWorker* worker = setupRecord.presentGraphicsWorker;
    rhi::RenderCommandList* list = worker->commandList.get();
    rhi::RenderTexture* swapTexture = swapChain->getTexture(textureIndex);
    // An upload left open by uploadRAMImage goes first in the same list, so the frame reads the
    // finished image.
    if (!uploadRecorded) {
        list->begin();
    }
    uploadRecorded = false;
    const rhi::RenderTextureBarrier toColor = {swapTexture, rhi::RenderTextureLayout::COLOR_WRITE};
    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);

    VIRenderer::RenderParams params;
    params.device = setupRecord.device;
    params.commandList = list;
    params.windowWidth = swapChain->getWidth();
    params.windowHeight = swapChain->getHeight();
    params.shaderLibrary = setupRecord.shaderLibrary;
    params.filtering = filtering;
    params.present = &entry;
    params.removeBlackBorders = removeBlackBorders;
    if (target != nullptr) {
        params.resolutionScale = {target->resolutionScale.x, target->resolutionScale.y, 0.0f, 0.0f};
        const uint32_t multiplier = target->downsampleMultiplier;
        // A 1280x960 target with multiplier 2 is shown through its 640x480 downsampled texture; at
        // 1 the resolved target is read at full size.
        if (multiplier > 1) {
            target->downsample(worker, *setupRecord.shaderLibrary);
            params.texture = target->downsampledTexture.get();
            params.textureWidth = target->width / multiplier;
            params.textureHeight = target->height / multiplier;
            params.downsampleDivisor = multiplier;
        } else {
            target->resolve(worker, *setupRecord.shaderLibrary);
            params.texture = target->readTexture();
            params.textureWidth = target->width;
            params.textureHeight = target->height;
            params.downsampleDivisor = 1;
        }
    } else {
        params.resolutionScale = resolutionScale;
    }

    rhi::RenderFramebuffer* framebuffer =
        textureIndex < swapChainFramebuffers.size() ? swapChainFramebuffers[textureIndex].get() : nullptr;
    // The image's barrier goes before the clear: a barrier ends a render pass, and the clear and
    // the VI pass then share one.
    if (params.texture != nullptr) {
        const rhi::RenderTextureBarrier toRead = {params.texture, rhi::RenderTextureLayout::SHADER_READ};
        list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    list->setFramebuffer(framebuffer);
    list->clearColor(0, {0.0f, 0.0f, 0.0f, 1.0f});
    // Without a texture the frame is just the black clear, on which the hook and the inspector
    // still draw.
    if (params.texture != nullptr) {
        viRenderer->render(params);
    }
    // Called after the VI image and before the inspector, so the hook covers the game and the
    // inspector covers both.
    if (RenderHookDraw draw = getRenderHookDraw()) {
        draw(list, framebuffer);
    }
    // Held until the method returns, past the GPU wait, so the inspector cannot be swapped out
    // while commands it recorded are still running.
    std::lock_guard inspectorLock(inspectorMutex);
    if (inspector != nullptr) {
        inspector->draw(list);
    }
    const rhi::RenderTextureBarrier toPresent = {swapTexture, rhi::RenderTextureLayout::PRESENT};
    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    // Drawing starts only once the acquired texture is available; the signal is the one present()
    // waits for before showing it.
    rhi::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    rhi::RenderCommandSemaphore* signals[] = {releaseSemaphores[textureIndex].get()};
    const rhi::RenderQueueResult result = outsideOwnTime([&] {
        return worker->commandQueue->executeCommandLists(lists, 1, waits, 1, signals, 1, worker->commandFence.get());
    });
    if (result != rhi::RenderQueueResult::SUCCESS) {
        // The acquire semaphore stays signalled with nothing to wait for it: start afresh.
        acquireSemaphore = setupRecord.device->createCommandSemaphore();
        return false;
    }
    // After this wait the command list can be recorded again, and present() may unlock the target
    // because the GPU no longer reads it.
    outsideOwnTime([&] { worker->wait(); });
    return true;
}

} // namespace RO64
