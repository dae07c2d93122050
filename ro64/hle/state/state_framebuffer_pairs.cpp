// Framebuffer pairs and the framebuffers the CPU changed: what a finished pair drew into
// guest memory, and which framebuffers must be uploaded again before a display list draws.
#include <algorithm>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/shaders/shader_library.h"

namespace RO64 {

// Closes the framebuffer pair being drawn and, at the start of a task, finds the framebuffers to
// upload from guest memory before anything draws. checkFramebuffers leaves its uploads in the
// pending lists, and the next finishFramebufferPair that finds an open pair moves them into it, so
// they travel with the workload. Closing a pair also turns its drawn bounds into byte counts on
// the colour and depth framebuffers, under one shared stamp, and decides whether the pair needs a
// sync.
void State::finishFramebufferPair(uint32_t reason) {
    Workload& workload = writeWorkload();
    // With no pair open, the pending operations stay queued; fullSync attaches whatever is left to
    // the frame's last pair.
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

    // A pair that drew nothing skips the framebuffer bookkeeping but is still closed and counted
    // below.
    if (!pair.drawnBounds.isEmpty()) {
        // Rows count from the top of the image, not from the top of the bounds: drawing only rows
        // 100 to 200 counts as 200 rows.
        const uint32_t height = uint32_t(std::max(0, pair.drawnBounds.bottom(true)));
        uint32_t colorWidth = pair.colorWidth;
        // With several rows the full width counts. A single row ends where drawing ended: a right
        // edge of 64 in a 320 wide image counts 64 pixels.
        if (height < 2) {
            colorWidth = std::min<uint32_t>(colorWidth, uint32_t(std::max(0, pair.drawnBounds.right(true))));
        }
        Framebuffer& color = framebufferManager.get(pair.colorAddress, pair.colorSiz, pair.colorWidth, height);
        // The flags have to be read before clearFlags drops them.
        pair.colorChanged = color.widthChanged || color.sizChanged || color.overwritten;
        color.clearFlags();
        color.addDrawCounts(pair.ditherCounts);

        Framebuffer* depth = nullptr;
        uint32_t depthWidth = 0;
        if (pair.hasDepth()) {
            // Without depth writes depthWidth stays 0, and the depth framebuffer is looked up but
            // not marked as drawn.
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
            // Detects a depth clear made through the colour image: the pair before only filled
            // rectangles, at this pair's depth address and with the size code used for depth. The
            // flag goes on that earlier, already finished pair.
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
            // Drawing covers CPU changes from the start of the image: 1000 changed bytes and 600
            // drawn leave 400. The comparison keeps the unsigned difference from wrapping when
            // more was drawn than changed.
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

// The RAM check runs once for each time framebufferCheckPending is set; render-to-RAM work is
// finished on every call, even when no check is due.
void State::checkFramebuffers() {
    // A task starts on the pixels of the one before.
    finishRenderToRAM(true);
    if (!framebufferCheckPending) {
        return;
    }
    Workload& workload = writeWorkload();
    framebufferManager.snapshotChanged(workload.ramSnapshots, rdramBytes(), workload.currentFramebufferPairIndex());
    changedFramebuffers.clear();
    framebufferManager.checkRAMChanges(rdramBytes(), changedFramebuffers, true);
    // The inner scope ends the worker execution before its uploads are queued for the next pair.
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
