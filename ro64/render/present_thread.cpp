/*
 * Consumes the present ring on a thread of its own. threadLoop takes one entry at a time, brings
 * the swap chain and the display rate up to date, waits for the entry's workload, presents or
 * skips the entry and then releases its slot. Other threads follow progress through presentedId
 * and its condition, or through processingMutex. Clearing the running flag ends the loop, and stop
 * wakes the sleepers that test the flag before it joins.
 */
#include "ro64/render/present_thread.h"

#include <algorithm>
#include <optional>

#include <SDL2/SDL.h>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/system/thread_control.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/application_window.h"
#include "ro64/render/present_pacing.h"

namespace RO64 {

// Indices taken from the ring are used directly on the queue's presents array.
static_assert(PresentQueue::Size == RingCursors::Size, "the present ring's cursors cover the queue");

PresentThread::~PresentThread() { stop(); }

void PresentThread::setup(const Setup& setup) {
    setupRecord = setup;
    clock = setup.clock != nullptr ? setup.clock : &systemPresentClock();
    viRenderer = std::make_unique<VIRenderer>();
    // Both cursors start at the queue's write position, so the thread begins with nothing to take.
    ring.reset(setup.presentQueue->writeCursor, setup.presentQueue->writeCursor);
    setup.presentQueue->setHandOver(this);
    // Set before the thread starts, since threadLoop would otherwise find it false and end at
    // once.
    running = true;
    presentThread = std::thread(&PresentThread::threadLoop, this);
}

void PresentThread::stop() {
    // True on a second call or when setup never ran: there is no thread to join, and only the
    // inspector may be left to destroy.
    if (!running.exchange(false) && !presentThread.joinable()) {
        std::lock_guard lock(inspectorMutex);
        inspector.reset();
        return;
    }
    ring.wake();
    if (PipelineSharedState* shared = setupRecord.sharedState) {
        // The present may be waiting for frames that the workload thread will never finish.
        {
            // The empty lock closes a gap: a waiter that tested the flag before it was cleared is
            // asleep by the time the lock is obtained, so the notify below cannot be lost.
            std::lock_guard lock(shared->interpolationMutex);
        }
        shared->interpolationCondition.notify_all();
    }
    if (presentThread.joinable()) {
        presentThread.join();
    }
    {
        std::lock_guard lock(inspectorMutex);
        inspector.reset();
    }
    {
        // The same empty lock, here for callers between the test and the sleep in
        // waitForPresented.
        std::lock_guard lock(presentedMutex);
    }
    presentedCondition.notify_all();
    if (setupRecord.presentQueue != nullptr) {
        setupRecord.presentQueue->setHandOver(nullptr);
    }
}

void PresentThread::presentWritten(PresentQueue&, uint32_t index) {
    // The ring is full for a few milliseconds at most; a stopped thread frees nothing more,
    // and the entry is then dropped rather than waited for.
    ring.advanceWrite(index);
}

void PresentThread::skipToLatest(PresentQueue&) { ring.jumpToLatest(); }

// A later id satisfies the wait too: with presentedId at 7, waiting for 5 returns at once. It also
// returns when the thread stops, so returning does not prove that the entry was handled.
void PresentThread::waitForPresented(uint64_t id) {
    std::unique_lock lock(presentedMutex);
    presentedCondition.wait(lock, [&] { return presentedId >= id || !running; });
}

// threadLoop holds this mutex for the whole of an entry, so taking it waits out the entry in hand,
// not those still queued.
void PresentThread::waitForIdle() { std::lock_guard lock(processingMutex); }

// The counters are read one after another without a lock, so a call during an entry may combine
// values from before and after an update.
PresentStatistics PresentThread::getStatistics() const {
    PresentStatistics statistics;
    statistics.entries = handledEntries;
    statistics.presents = presentCount;
    statistics.ownCpuNanoseconds = ownCpu;
    return statistics;
}

// The caller must have begun the worker's list already.
void PresentThread::submitAndWait(RenderWorker* worker) {
    outsideOwnTime([&] {
        worker->commandList->end();
        worker->execute();
        worker->wait();
    });
}

uint64_t PresentThread::getPresentedId() {
    std::lock_guard lock(presentedMutex);
    return presentedId;
}

void PresentThread::markPresented(const Present& entry) {
    {
        std::lock_guard lock(presentedMutex);
        presentedId = entry.presentId;
    }
    presentedCondition.notify_all();
}

InterpolationRecord& PresentThread::currentRecord() {
    PipelineSharedState& shared = *setupRecord.sharedState;
    // The mask picks one of two records by the index's lowest bit: 6 gives record 0, 7 gives
    // record 1.
    return shared.interpolationRecords[shared.interpolationIndex & 1];
}

void PresentThread::threadLoop() {
    setCurrentThreadName("RO64 Present");
    rhi::RenderDevice* device = setupRecord.device;
    rhi::RenderSwapChain* swapChain = setupRecord.swapChain;
    acquireSemaphore = device->createCommandSemaphore();
    if (swapChain != nullptr) {
        releaseSemaphores.resize(swapChain->getTextureCount());
        for (auto& semaphore : releaseSemaphores) {
            semaphore = device->createCommandSemaphore();
        }
    }
    usePresentWait = device->getCapabilities().presentWait;
    const bool displayTiming = device->getCapabilities().displayTiming;
    bool swapChainValid = swapChain != nullptr && !swapChain->needsResize();
    // UINT32_MAX stands for an unknown rate. It loses every std::min, so with a window rate of 60
    // the result is 60.
    uint32_t lastSwapChainRate = UINT32_MAX;

    while (running) {
        const std::optional<RingCursors::Taken> taken = ring.take();
        if (!taken) {
            break;
        }
        const bool moreQueued = taken->moreQueued;
        Present& entry = setupRecord.presentQueue->presents[taken->index];
        std::lock_guard processing(processingMutex);
        const int64_t cpuStart = threadCpuTimeNow();
        excludedCpu = 0;

        if (swapChain != nullptr) {
            // The second test tries again after a failed resize, even if the swap chain no longer
            // asks for one.
            if (swapChain->needsResize() || !swapChainValid) {
                resizeSwapChain(swapChainValid);
                detectRefreshRate(lastSwapChainRate);
            } else if (setupRecord.appWindow != nullptr && setupRecord.appWindow->detectWindowMoved()) {
                detectRefreshRate(lastSwapChainRate);
            }
            if (displayTiming) {
                uint32_t rate = swapChain->getRefreshRate();
                rate = rate == 0 ? UINT32_MAX : rate;
                // The shared configuration is locked and written only when the swap chain's rate
                // changes.
                if (rate != lastSwapChainRate) {
                    const uint32_t windowRate =
                        setupRecord.appWindow != nullptr ? setupRecord.appWindow->getRefreshRate() : UINT32_MAX;
                    std::lock_guard lock(setupRecord.sharedState->configurationMutex);
                    setupRecord.sharedState->displayRefreshRate = std::min(rate, windowRate);
                    lastSwapChainRate = rate;
                }
            }
        }

        const bool skipEntry = moreQueued || swapChain == nullptr || swapChain->isEmpty();
        if (setupRecord.workloadQueue != nullptr) {
            // Skipped entries wait here as well, because their slot and pooled texture are
            // released below just like those of presented ones.
            outsideOwnTime([&] { setupRecord.workloadQueue->waitForProcessed(entry.workloadId); });
        }
        // The thread may have been stopped during the wait. The entry is then neither presented
        // nor skipped, but still released.
        if (running) {
            if (skipEntry) {
                skip(entry);
            } else {
                present(entry, swapChainValid);
            }
        }
        releaseEntry(entry);
        // With 900 µs of CPU time since cpuStart, 300 µs of it inside outsideOwnTime, this adds
        // 600 µs. Nested outsideOwnTime calls would be subtracted twice.
        ownCpu += threadCpuTimeNow() - cpuStart - excludedCpu;
        handledEntries++;
    }
    leaveAcquiredTexture();
    // This thread calls SDL (the window's position, the menu's frame). SDL frees its
    // per-thread data by itself only on threads it made, so it is freed here as the thread ends.
    SDL_TLSCleanup();
}

void PresentThread::resizeSwapChain(bool& swapChainValid) {
    rhi::RenderSwapChain* swapChain = setupRecord.swapChain;
    RenderWorker* worker = setupRecord.presentGraphicsWorker;
    // Nothing may still use the old textures.
    worker->commandList->begin();
    submitAndWait(worker);
    swapChainValid = outsideOwnTime([&] { return swapChain->resize(); });
    // These framebuffers were made for the old textures, so they go even when the resize failed.
    swapChainFramebuffers.clear();
    if (!swapChainValid) {
        return;
    }
    setupRecord.sharedState->setSwapChainSize(swapChain->getWidth(), swapChain->getHeight());
    // The texture count can grow with a resize. Semaphores are only added, so a smaller count
    // leaves spare ones.
    while (releaseSemaphores.size() < swapChain->getTextureCount()) {
        releaseSemaphores.push_back(setupRecord.device->createCommandSemaphore());
    }
}

void PresentThread::detectRefreshRate(uint32_t lastSwapChainRate) {
    if (setupRecord.appWindow == nullptr) {
        return;
    }
    setupRecord.appWindow->detectRefreshRate();
    std::lock_guard lock(setupRecord.sharedState->configurationMutex);
    setupRecord.sharedState->displayRefreshRate = std::min(setupRecord.appWindow->getRefreshRate(), lastSwapChainRate);
}

void PresentThread::skip(const Present& entry) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    {
        std::lock_guard lock(shared.interpolationMutex);
        InterpolationRecord& record = currentRecord();
        // Counts all the record's frames as presented though none was shown, so that nobody waits
        // for them to be consumed.
        record.presentedCount = record.totalCount;
    }
    shared.interpolationCondition.notify_all();
    // A skipped entry must advance presentedId too, or waitForPresented would sleep on until a
    // later entry.
    markPresented(entry);
}

void PresentThread::releaseEntry(Present& entry) {
    if (entry.repeat) {
        return;  // shown again while the game is paused: the slot stays with it
    }
    PresentQueue& queue = *setupRecord.presentQueue;
    if (!entry.framebufferOperations.empty()) {
        // The pool is shared through the queue, so its mutex covers the release. Clearing the
        // operations afterwards keeps a reused slot from releasing the same texture twice.
        std::lock_guard lock(queue.mutex);
        if (const WriteChanges* changes = std::get_if<WriteChanges>(&entry.framebufferOperations.front())) {
            queue.ramOutputPool.release(changes->pooledTextureId);
        }
        entry.framebufferOperations.clear();
    }
    // Comes last, because the slot may be written again as soon as it is released.
    ring.release();
}

void PresentThread::leaveAcquiredTexture() {
    // An acquired texture cannot be left in the colour-write layout when the swap chain goes;
    // it is moved to the present layout without being presented.
    rhi::RenderSwapChain* swapChain = setupRecord.swapChain;
    uint32_t textureIndex = 0;
    if (swapChain == nullptr || swapChain->isEmpty() ||
        !swapChain->acquireTexture(acquireSemaphore.get(), &textureIndex)) {
        return;
    }
    RenderWorker* worker = setupRecord.presentGraphicsWorker;
    rhi::RenderCommandList* list = worker->commandList.get();
    list->begin();
    const rhi::RenderTextureBarrier toPresent = {swapChain->getTexture(textureIndex), rhi::RenderTextureLayout::PRESENT};
    list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
    list->end();
    const rhi::RenderCommandList* lists[] = {list};
    rhi::RenderCommandSemaphore* waits[] = {acquireSemaphore.get()};
    // Waits for the acquire to complete before the barrier runs, and signals no semaphore because
    // no present follows.
    worker->commandQueue->executeCommandLists(lists, 1, waits, 1, nullptr, 0, worker->commandFence.get());
    // The GPU must be done with the semaphore and the texture before their owners destroy them.
    worker->wait();
}

} // namespace RO64
