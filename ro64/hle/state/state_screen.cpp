// Screen updates, framebuffer pairs and the framebuffers the CPU changed: which retraces show
// something new, what a finished pair drew into guest memory, and which framebuffers must be
// uploaded again before a display list draws.
#include <algorithm>
#include <cstring>

#include <xxhash.h>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/present_queue.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

void State::repeatLastPresent() {
    WorkloadQueue& workloads = *ext.workloadQueue;
    PresentQueue& presents = *ext.presentQueue;
    workloads.waitForProcessed(workloadCounter);
    presents.waitForPresented(presentCounter);
    workloads.waitForIdle();
    presents.waitForIdle();
    fillWorkloadIds(workloads.workloads[workloads.lastWrittenIndex()], true);
    Present& last = presents.presents[presents.lastWrittenIndex()];
    last.presentId = ++presentCounter;
    last.workloadId = workloadCounter;
    last.repeat = true;
    last.overrideAddress = debugger.viewFramebufferAddress;
    last.useOverrideAddress = debugger.viewFramebufferIndex >= 0;
    workloads.repeatLastWorkload();
    presents.skipToLatest();
}

void State::writePresent(Present& entry, const VIRegisterSnapshot& vi) {
    entry.vi = vi;
    entry.presentId = ++presentCounter;
    entry.workloadId = workloadCounter;
    entry.repeat = false;
    entry.overrideAddress = debugger.viewFramebufferAddress;
    entry.useOverrideAddress = debugger.viewFramebufferIndex >= 0;
    ext.presentQueue->advanceWriteCursor();
}

void State::updateScreen(const VIRegisterSnapshot& vi, bool force) {
    if (debugger.paused && !force) {
        if (ext.userConfig->developerMode) {
            inspect();
        }
        repeatLastPresent();
        if (debugger.paused) {
            return;
        }
    }

    PresentQueue& presents = *ext.presentQueue;
    Present& entry = presents.writePresent();
    entry.framebufferOperations.clear();
    entry.ramImage.clear();
    const bool presentEarly = !presents.debugFlag && ext.enhancementConfig->presentation.mode ==
                                                         EnhancementConfiguration::PresentationMode::PresentEarly;
    const uint32_t address = vi.fbAddress();
    const VIFramebufferSize size = vi.fbDimensions();
    const uint32_t siz = vi.fbSiz();
    const bool displayActive = vi.visible();

    bool changed = false;
    if (!force) {
        changed = !(vi == lastScreenVI);
        lastScreenVI = vi;
        if (displayActive) {
            if (changed) {
                screenIntervalTimer.endLog();
                viHistory.pushVI(vi, size.width);
                viHistory.pushInterval(screenRepeatCount + 1);
                screenRepeatCount = 0;
            } else {
                screenRepeatCount++;
            }
        }
        if (presentEarly) {
            return;  // the full sync presents the frames
        }
    }

    screenUpdateTimer.start();
    bool uploaded = false;
    bool contentChanged = false;
    if (displayActive) {
        Framebuffer* framebuffer = framebufferManager.find(address);
        uint64_t hash = 0;
        if (framebuffer != nullptr && framebuffer->width == size.width && framebuffer->siz == siz &&
            framebuffer->hashRAM(rdramBytes(), hash) && hash != framebuffer->ramHash) {
            // The CPU drew into the framebuffer the VI shows: upload it for the present. The
            // present thread uses the same pool, so the lock lasts until the GPU is done.
            {
                std::lock_guard lock(presents.mutex);
                RenderWorkerExecution execution(ext.worker);
                std::vector<uint32_t> eraseList;
                framebufferManager.uploadChangedFramebuffers(ext.worker, {framebuffer}, presents.ramOutputPool,
                                                             rdramBytes(), false, entry.framebufferOperations,
                                                             eraseList, *ext.shaderLibrary);
                FramebufferOperationContext context;
                context.worker = ext.worker;
                context.shaderLibrary = ext.shaderLibrary;
                context.renderTargets = &renderTargetManager;
                context.texturePool = &presents.ramOutputPool;
                context.frame = frameCounter;
                framebufferManager.applyOperations(context, entry.framebufferOperations);
            }
            if (!entry.framebufferOperations.empty() && operationKind(entry.framebufferOperations.front()) == 1) {
                framebuffer->ramHash = hash;
                uploaded = true;
            } else {
                entry.framebufferOperations.clear();
            }
        }
        if (siz >= 2) {
            const uint64_t bytes = uint64_t(size.width) * size.height * (siz == 2 ? 2 : 4);
            if (const uint8_t* source = fromRDRAM(address, bytes)) {
                entry.ramImage.assign(source, source + bytes);
                const uint64_t contentHash = XXH3_64bits(source, bytes);
                contentChanged = contentHash != lastScreenHash;
                lastScreenHash = contentHash;
            }
        }
    }

    if (force || changed || uploaded || contentChanged) {
        writePresent(entry, vi);
        if (!force && !changed && !uploaded) {
            // Only the bytes changed: a new game frame under the same registers.
            viHistory.pushInterval(screenRepeatCount);
            screenRepeatCount = 0;
        }
    }
    screenUpdateTimer.end();
}

void State::finishFramebufferPair(uint32_t reason) {
    Workload& workload = writeWorkload();
    if (workload.allPairsFinished()) {
        return;
    }
    const uint32_t pairIndex = workload.currentFramebufferPairIndex();
    FramebufferPair& pair = workload.framebufferPairs[pairIndex];
    pair.finishReason = reason;
    pair.framebufferOperations.insert(pair.framebufferOperations.end(), pendingFramebufferOperations.begin(),
                                      pendingFramebufferOperations.end());
    pair.framebufferAddresses.insert(pair.framebufferAddresses.end(), pendingFramebufferAddresses.begin(),
                                     pendingFramebufferAddresses.end());
    pendingFramebufferOperations.clear();
    pendingFramebufferAddresses.clear();

    if (!pair.drawnBounds.isEmpty()) {
        const uint32_t height = uint32_t(std::max(0, pair.drawnBounds.bottom(true)));
        uint32_t colorWidth = pair.colorWidth;
        if (height < 2) {
            colorWidth = std::min<uint32_t>(colorWidth, uint32_t(std::max(0, pair.drawnBounds.right(true))));
        }
        Framebuffer& color = framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, height);
        pair.colorChanged = color.widthChanged || color.sizChanged || color.overwritten;
        color.clearFlags();
        color.addDrawCounts(pair.ditherCounts);

        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.hasDepth()) {
            if (!pair.depthWriteBounds.isNull()) {
                depthWidth = pair.colorWidth;
                if (height <= 1) {
                    depthWidth = std::min<uint32_t>(depthWidth,
                                                    uint32_t(std::max(0, pair.depthWriteBounds.right(true))));
                }
            }
            depth = &framebufferManager.get(pair.depthAddress, 2, pair.colorWidth, height);
            pair.depthChanged = depth->widthChanged || depth->sizChanged || depth->overwritten;
            depth->clearFlags();
            if (pairIndex > 0) {
                FramebufferPair& previous = workload.framebufferPairs[pairIndex - 1];
                if (previous.fillRectanglesOnly && previous.colorAddress == pair.depthAddress &&
                    previous.colorSiz == 2) {
                    previous.flags |= FramebufferPair::ClearsNextDepth;
                }
            }
        }
        if (pair.colorChanged || pair.depthChanged) {
            pair.syncNeeded = true;
        }

        // Mark what the pair drew, with one stamp for its colour and depth images.
        const uint64_t stamp = framebufferManager.nextStamp();
        auto markDrawn = [&](Framebuffer& framebuffer, uint32_t width, uint8_t fmt) {
            const uint32_t bytes = height * framebuffer.bytesForWidth(width);
            framebuffer.bytesDrawn = std::max(framebuffer.bytesDrawn, bytes);
            framebuffer.cpuChangedBytes = framebuffer.cpuChangedBytes > bytes ? framebuffer.cpuChangedBytes - bytes : 0;
            framebuffer.modificationStamp = stamp;
            framebuffer.fmt = fmt;
            framebufferManager.markOverwritten(framebuffer, framebuffer.startAddress, framebuffer.startAddress + bytes);
        };
        markDrawn(color, colorWidth, pair.colorFmt);
        if (pair.depthWrite && depth != nullptr && depthWidth != 0) {
            markDrawn(*depth, depthWidth, Framebuffer::DepthFormat);
        }
        if (pair.syncNeeded) {
            framebufferManager.clearRegionOverlaps();
        }
    }

    pair.displayListAddress = dlStartAddress;
    pair.displayListCounter = dlCounter;
    // The next draw opens a new pair.
    rdp->colorImageChanged = true;
    rdp->depthImageChanged = true;
    workload.finishedPairCount++;
}

void State::checkFramebuffers() {
    if (!framebufferCheckPending) {
        return;
    }
    Workload& workload = writeWorkload();
    framebufferManager.snapshotChanged(workload.ramSnapshots, rdramBytes(), workload.currentFramebufferPairIndex());
    changedFramebuffers.clear();
    framebufferManager.checkRAMChanges(rdramBytes(), changedFramebuffers, true);
    if (!changedFramebuffers.empty()) {
        std::vector<FramebufferOperation> uploads;
        {
            RenderWorkerExecution execution(ext.worker);
            // In the workload's pool: the pair that receives the operations carries them to the
            // thread that renders the workload.
            framebufferManager.uploadChangedFramebuffers(ext.worker, changedFramebuffers, workload.texturePool,
                                                         rdramBytes(), true, uploads, pendingFramebufferAddresses,
                                                         *ext.shaderLibrary);
        }
        pendingFramebufferOperations.insert(pendingFramebufferOperations.end(), uploads.begin(), uploads.end());
        framebufferManager.eraseFramebuffers(pendingFramebufferAddresses);
    }
    framebufferCheckPending = false;
}

} // namespace RO64
