// Screen updates: which VI retraces show something new, and the present entries they write.
#include <xxhash.h>

#include "ro64/common/gpu/render_worker.h"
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

bool State::inFlightRunDraws(uint32_t address) const {
    for (const PairFramebuffers& view : inFlight.views) {
        if (view.color->startAddress == address || (view.depth != nullptr && view.depth->startAddress == address)) {
            return true;
        }
    }
    return false;
}

void State::updateScreen(const VIRegisterSnapshot& vi, bool force) {
    // Repeating a present waits for the workload thread, which waits for the frame's pixels.
    if (debugger.paused) {
        finishRenderToRAM(true);
    }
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
    const bool presentEarly = !presents.forceRAMOutput && ext.enhancementConfig->presentation.mode ==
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
        // The picture in guest memory is the one being read back.
        if (renderToRAMInFlight() && inFlightRunDraws(address)) {
            finishRenderToRAM(true);
        }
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
        // The present thread may wait for the workload thread, which waits for the frame's
        // pixels: they go first, or a full present ring would never drain.
        finishRenderToRAM(true);
        writePresent(entry, vi);
        if (!force && !changed && !uploaded) {
            // Only the bytes changed: a new game frame under the same registers.
            viHistory.pushInterval(screenRepeatCount);
            screenRepeatCount = 0;
        }
    }
    screenUpdateTimer.end();
}

} // namespace RO64
