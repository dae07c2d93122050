/*
 * Runs two threads that consume the workload ring. The workload thread takes a slot index from the
 * ring, waits until the earlier present was shown, groups the draws, plans the frames, renders
 * them one by one and publishes progress; the idle thread submits empty dispatches whenever the
 * worker lock is free. Progress reaches other threads through `processedWorkloadId` and a pair of
 * interpolation records in the shared state, each guarded by its own mutex and condition. Stopping
 * clears `running` first and then wakes the waits, whose predicates test that flag.
 */
#include "ro64/render/workload_thread.h"

#include <algorithm>
#include <optional>

#include "ro64/common/system/steady_clock.h"
#include "ro64/common/system/thread_control.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/workload/present_queue.h"

namespace RO64 {

namespace {

// An index taken from the cursors is used directly on the queue's `workloads`, so a different size
// on either side would skip slots or run past the end.
static_assert(WorkloadQueue::Size == RingCursors::Size, "the workload ring's cursors cover the queue");

class SteadyWorkloadClock : public WorkloadClock {
public:
    // Integer division drops the remainder: a reading of 1999 gives 1.
    int64_t nowMicroseconds() override { return steadyClockNow() / 1000; }
};

// The function-local static is built on first use and lives until the program exits, so the
// pointer that `setup` keeps in `clock` stays valid.
WorkloadClock& steadyWorkloadClock() {
    static SteadyWorkloadClock clock;
    return clock;
}

} // namespace

// Both threads must be joined before the members go: destroying a `std::thread` that is still
// joinable terminates the program.
WorkloadThread::~WorkloadThread() { stop(); }

void WorkloadThread::setup(const Setup& setup) {
    setupRecord = setup;
    clock = setup.clock != nullptr ? setup.clock : &steadyWorkloadClock();
    // The slot before the first to be written counts as the last released.
    ring.reset(setup.workloadQueue->writeCursor, setup.workloadQueue->writeCursor + RingCursors::Mask);
    setup.workloadQueue->setHandOver(this);
    // Set before either thread starts, since both loops test it on entry and would otherwise end
    // at once.
    running = true;
    workloadThread = std::thread(&WorkloadThread::threadLoop, this);
    idleThread = std::thread(&WorkloadThread::idleLoop, this);
}

void WorkloadThread::requestStop() {
    running = false;
    ring.wake();
    {
        // Taking the lock for a moment closes a gap. A waiter that tested `running` before it was
        // cleared holds this mutex until it blocks, so the notify after the lock cannot fall
        // between its test and its sleep. The other two empty locks below do the same for their
        // conditions.
        std::lock_guard lock(idleMutex);
    }
    idleCondition.notify_all();
    if (PipelineSharedState* shared = setupRecord.sharedState) {
        // The workload thread may wait for frames the present thread will never show.
        {
            std::lock_guard lock(shared->interpolationMutex);
        }
        shared->interpolationCondition.notify_all();
    }
    {
        std::lock_guard lock(processedMutex);
    }
    processedCondition.notify_all();
}

void WorkloadThread::stop() {
    // After `requestStop` alone, `running` is already false but the threads are still joinable, so
    // a later `stop` goes on to join them. Once they are joined, another call returns here.
    if (!running && !workloadThread.joinable() && !idleThread.joinable()) {
        return;
    }
    requestStop();
    if (workloadThread.joinable()) {
        workloadThread.join();
    }
    if (idleThread.joinable()) {
        idleThread.join();
    }
    {
        std::lock_guard lock(processedMutex);
    }
    processedCondition.notify_all();
    if (setupRecord.workloadQueue != nullptr) {
        setupRecord.workloadQueue->setHandOver(nullptr);
    }
}

void WorkloadThread::workloadWritten(WorkloadQueue&, uint32_t index) {
    // The slot after the written one is the last released: it stays for matching, so the
    // writer spins until the workload thread releases another. A stopped thread releases
    // nothing more, and the workload is then dropped rather than waited for.
    ring.advanceWrite(index);
}

void WorkloadThread::repeatLastWorkload(WorkloadQueue&) { ring.jumpToLatest(); }

// Returns once a workload with this id or a later one has its first frame rendered; its
// interpolated frames may still be in progress. With 5 processed, a wait for 7 sleeps through 6
// and ends at 7 or above. It also returns on a stop, so a return alone does not prove that the
// workload was processed.
void WorkloadThread::waitForProcessed(uint64_t id) {
    std::unique_lock lock(processedMutex);
    processedCondition.wait(lock, [&] { return processedWorkloadId >= id || !running; });
}

// `processOne` holds this mutex for its whole run, so getting it means that no workload is being
// processed at that moment. It is dropped again at once, so the next workload may start right
// after.
void WorkloadThread::waitForIdle() { std::lock_guard lock(processingMutex); }

void WorkloadThread::setIdleWorkActive(bool active) {
    {
        std::lock_guard lock(idleMutex);
        // The device's answer outranks the user's switch: where idle work is not useful, the flag
        // stays false whatever is asked for.
        idleWorkActive = active && setupRecord.idleWorkUseful;
    }
    idleCondition.notify_all();
}

uint64_t WorkloadThread::getProcessedId() {
    std::lock_guard lock(processedMutex);
    return processedWorkloadId;
}

uint32_t WorkloadThread::getFreeCursor() { return ring.getFreeCursor(); }

int64_t WorkloadThread::elapsedSince(int64_t start) { return clock->nowMicroseconds() - start; }

void WorkloadThread::threadLoop() {
    setCurrentThreadName("RO64 Workload");
    while (running) {
        const std::optional<RingCursors::Taken> taken = ring.take();
        // An empty result ends the loop rather than being retried.
        if (!taken) {
            break;
        }
        processOne(taken->index);
    }
}

void WorkloadThread::idleLoop() {
    setCurrentThreadName("RO64 Idle");
    setCurrentThreadPriority(ThreadPriority::Idle);
    while (running) {
        {
            std::unique_lock lock(idleMutex);
            idleCondition.wait(lock, [&] { return idleWorkActive || !running; });
        }
        // The wait ends for either reason, so a stop has to be told apart from idle work being
        // switched on.
        if (!running) {
            break;
        }
        // Never blocks on the worker: if a frame submission holds it, this round is skipped, as
        // the GPU is about to get real work anyway.
        if (workerLock.try_lock()) {
            setupRecord.renderer->idleDispatch();
            workerLock.unlock();
        }
        // Sleeps outside the lock, which leaves frame submissions room to take it and limits the
        // loop to about 1000 dispatches a second.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// Works in two stages: the configuration is read and its one-shot flags are consumed under
// `configurationMutex`, then the slow consequences run from local copies with that mutex released.
// Otherwise the wait for the present thread would hold up everyone who needs the configuration.
WorkloadOutput WorkloadThread::computeOutputScale(const Workload& workload) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    WorkloadOutput result;
    bool dropTargets = false;
    bool configChanged = false;
    bool idleActive = false;
    {
        std::lock_guard lock(shared.configurationMutex);
        // Read and cleared under one lock, so a resize reported later sets the flag again and is
        // picked up by the next workload.
        const bool sizeChanged = shared.swapChainSizeChanged;
        shared.swapChainSizeChanged = false;
        OutputInputs inputs;
        inputs.userConfig = &shared.userConfig;
        inputs.emulatorConfig = &shared.emulatorConfig;
        inputs.swapChainWidth = shared.swapChainWidth;
        inputs.swapChainHeight = shared.swapChainHeight;
        inputs.displayRefreshRate = shared.displayRefreshRate;
        // The qualification is needed: inside this method the plain name finds the member
        // function, which hides the free one.
        result = RO64::computeOutputScale(workload.viSize, inputs);
        shared.resolutionScale = result.resolutionScale;
        shared.presentTargetRate = result.targetRate;
        dropTargets = shared.resetRenderTargets || sizeChanged;
        shared.resetRenderTargets = false;
        // Only read here. `processOne` clears it after the frames are rendered, when it also
        // reports the configuration as applied.
        configChanged = shared.userConfigChanged;
        idleActive = shared.userConfig.idleWorkActive;
    }
    if (dropTargets) {
        {
            // The present thread may still show an interpolated target.
            std::unique_lock lock(shared.interpolationMutex);
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationRecord& record = shared.interpolationRecords[shared.interpolationIndex & 1];
                // With 3 frames ready and 1 presented this waits until all 3 are shown. A record
                // with nothing ready passes at once, as 0 >= 0.
                return record.presentedCount >= record.readyCount || !running;
            });
        }
        std::lock_guard lock(shared.framebufferListMutex);
        // The renderer is told while the targets still exist, and under the list lock, before
        // anything it may refer to is destroyed.
        setupRecord.renderer->targetsDropped();
        shared.renderTargetManager.destroyAll();
        shared.framebufferManager.framebuffers.clear();
        // `processOne` refills this list to the size it needs when it next interpolates.
        shared.interpolatedTargets.clear();
    }
    if (configChanged) {
        setIdleWorkActive(idleActive);
    }
    return result;
}

// Walks the pairs from last to first, so the last drawn pair of each colour address decides for
// that address. Take pair 0 drawing A with depth, pair 1 drawing B with depth and pair 2 drawing A
// without: pair 2 marks A as seen, pair 1 lists B, and pair 0 is skipped, so A is not listed.
void WorkloadThread::collectDrawnFramebuffers(const Workload& workload, RenderTargetKey& displayedKey,
                                              uint32_t& displayedPair) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    std::lock_guard lock(shared.framebufferListMutex);
    shared.depthFramebufferAddresses.clear();
    shared.seenAddresses.clear();
    bool found = false;
    // Tests before decrementing, so the unsigned index runs from count - 1 down to 0 and a count
    // of zero runs no pass.
    for (uint32_t p = workload.framebufferPairCount; p-- > 0;) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        // A pair that drew nothing does not mark its address, which leaves an earlier pair that
        // did draw there to decide.
        if (pair.drawnBounds.isEmpty() || shared.seenAddresses.count(pair.colorAddress) != 0) {
            continue;
        }
        shared.seenAddresses.insert(pair.colorAddress);
        if (!pair.hasDepth()) {
            continue;
        }
        shared.depthFramebufferAddresses.push_back(pair.colorAddress);
        // Keeps the first match of the backward walk, the displayed image that was drawn last.
        // Without a match both outputs keep the caller's values.
        if (!found) {
            const Framebuffer* framebuffer = shared.framebufferManager.find(pair.colorAddress);
            if (framebuffer != nullptr && framebuffer->displayed) {
                displayedKey = {pair.colorAddress, pair.colorWidth, pair.colorSiz, RenderTargetKey::ColorType};
                displayedPair = p;
                found = true;
            }
        }
    }
}

void WorkloadThread::processOne(uint32_t index) {
    PipelineSharedState& shared = *setupRecord.sharedState;
    WorkloadRing& workloads = setupRecord.workloadQueue->workloads;
    Workload& workload = workloads[index];
    std::lock_guard processing(processingMutex);

    if (setupRecord.presentQueue != nullptr) {
        setupRecord.presentQueue->waitForPresented(workload.presentId);
    }
    // The display-list thread's render-to-RAM run of this frame uses its buffers until done.
    if (shared.renderToRAMWatcher != nullptr) {
        shared.renderToRAMWatcher->waitFor(workload.renderToRAMTicket);
    }
    // The waits above can end because of a stop; nothing is rendered or released then.
    if (!running) {
        return;
    }
    const int64_t workloadStart = clock->nowMicroseconds();
    workloadTimer.clear();
    workloadTimer.start();

    output = computeOutputScale(workload);

    // A paused workload that is handed over again rebuilds its own groups in place. Flipping would
    // make the same workload both current and previous and lose the real previous frame. Otherwise
    // the two slots swap: current 0 becomes previous 0 and current 1.
    if (!(workload.paused && drawGroups[currentGroups].describes(index))) {
        previousGroups = currentGroups;
        currentGroups = (currentGroups + 1) & 1;
    }
    WorkloadDrawGroups& current = drawGroups[currentGroups];
    WorkloadDrawGroups& previous = drawGroups[previousGroups];
    current.build(workloads, &index, 1);

    RenderTargetKey displayedKey;
    uint32_t displayedPair = 0;
    collectDrawnFramebuffers(workload, displayedKey, displayedPair);

    const uint32_t G = workload.gameRefreshRate;
    const uint32_t T = output.targetRate;
    MatchResults matchResults;
    bool allowed = false;
    // Matching also runs for paused workloads; only `allowed` keeps those from being interpolated.
    if (T != 0 && setupRecord.interpolation != nullptr) {
        matchTimer.clear();
        matchTimer.start();
        matchResults = setupRecord.interpolation->matchWorkloads(current, previous, workloads);
        matchTimer.end();
        matchTimer.logAccumulated();
        // A zero width or type means that `collectDrawnFramebuffers` found no displayed image, so
        // there is nothing to interpolate.
        allowed = !workload.paused && displayedKey.width != 0 && displayedKey.type != 0;
    }
    const FrameScheduler::Plan plan = frameScheduler.plan(G, T, allowed);
    shared.gameRate = G;

    // The record of this present; a new present takes the other one, and the present thread
    // may still be showing the old one's targets.
    bool flipped = false;
    uint32_t oldRecord = 0;
    {
        std::unique_lock lock(shared.interpolationMutex);
        oldRecord = shared.interpolationIndex & 1;
        // Several workloads can belong to one present and then share its record. Before that
        // record is reset for interpolation, the present thread must have shown none of its frames
        // or all the ready ones: with 3 ready, counts of 0 and 3 pass, while 1 and 2 wait.
        if (lastRecordPresentId != workload.presentId) {
            shared.interpolationIndex = oldRecord ^ 1;
            lastRecordPresentId = workload.presentId;
            flipped = true;
        } else if (plan.interpolate) {
            shared.interpolationCondition.wait(lock, [&] {
                const InterpolationRecord& record = shared.interpolationRecords[oldRecord];
                return record.presentedCount == 0 || record.presentedCount >= record.readyCount || !running;
            });
        }
        InterpolationRecord& record = shared.interpolationRecords[shared.interpolationIndex & 1];
        record = InterpolationRecord();
        record.totalCount = plan.frames;
    }
    const uint32_t recordIndex = shared.interpolationIndex & 1;

    const uint32_t sampleCount = shared.renderTargetManager.getMultisampling().sampleCount;
    if (plan.interpolate) {
        // With multisampling every frame goes into a target of its own; without it frame 0 does
        // not. A plan of 3 frames needs 3 targets in the first case and 2 in the second.
        const size_t needed = sampleCount > 1 ? plan.frames : plan.frames - 1;
        std::lock_guard lock(shared.framebufferListMutex);
        while (shared.interpolatedTargets.size() < needed) {
            shared.interpolatedTargets.push_back(std::make_unique<RenderTarget>(
                displayedKey.address, RenderTarget::ColorUsage, rhi::RenderMultisampling(),
                shared.renderTargetManager.getUsesHDR()));
        }
    }

    frameScheduler.startBudget(elapsedSince(workloadStart));
    int64_t totalRenderTime = 0;
    uint32_t renderedFrames = 0;
    uint32_t targetFrames = 0;
    bool dropped = false;
    bool stopped = false;
    for (uint32_t f = 0; f < plan.frames && !stopped && running; f++) {
        // A dropped frame takes no weights and no target, so the frames after it still fill the
        // targets without gaps.
        if (frameScheduler.dropFrame(f, elapsedSince(workloadStart), totalRenderTime, renderedFrames)) {
            dropped = true;
            continue;
        }
        const FrameWeights weights = frameScheduler.nextWeights(workload.paused, workload.pausedWeight);
        FrameRequest request;
        request.workloadIndex = index;
        request.currentGroups = &current;
        request.previousGroups = &previous;
        request.output = &output;
        request.currentWeight = weights.current;
        request.previousWeight = weights.previous;
        request.timeStep = plan.timeStep;
        request.displayedKey = displayedKey;
        request.displayedPairIndex = displayedPair;
        request.matchResults = matchResults;
        const bool intoTarget = plan.interpolate && (sampleCount > 1 || f > 0);
        if (intoTarget) {
            // Counts rendered targets rather than frames. Without multisampling, if frame 1 is
            // dropped, frame 2 gets target 0 and slot 1.
            const uint32_t k = targetFrames++;
            {
                std::lock_guard lock(shared.framebufferListMutex);
                request.target = k < shared.interpolatedTargets.size() ? shared.interpolatedTargets[k].get() : nullptr;
            }
            request.targetSlot = request.target != nullptr ? k + 1 : 0;
            std::unique_lock lock(shared.interpolationMutex);
            const InterpolationRecord& old = shared.interpolationRecords[oldRecord];
            // Matters only after a flip, and only if the last present filled target `k` as well;
            // with 2 ready there, targets 0 and 1 are checked and target 2 is free to draw into.
            if (flipped && old.readyCount > k) {
                // The present thread may still show this target from the last present.
                if (frameScheduler.hasWaitedForPresent() || old.presentedCount <= k) {
                    frameScheduler.markWaitedForPresent();
                    // Over once the frame was shown, or once the present thread is not
                    // drawing from the old record: it has moved on and never shows it again.
                    shared.interpolationCondition.wait(lock, [&] {
                        return old.presentedCount > k || shared.presentingRecord != int(oldRecord) || !running;
                    });
                }
            }
        }
        // A stop can end the wait above while the target is still on show, so it must not be drawn
        // into.
        if (!running) {
            break;
        }
        const int64_t frameStart = elapsedSince(workloadStart);
        setupRecord.renderer->processWorkload(request);
        // Times the renderer call alone, leaving out the waits for the present thread, so the drop
        // decision sees only rendering cost.
        totalRenderTime += elapsedSince(workloadStart) - frameStart;
        renderedFrames++;

        // Published after the first frame, so `waitForProcessed` does not have to sit through the
        // interpolated ones.
        if (f == 0) {
            {
                std::lock_guard lock(processedMutex);
                processedWorkloadId = workload.id;
            }
            processedCondition.notify_all();
        }
        if (intoTarget) {
            // Gives up the remaining frames when another workload is queued. The last planned
            // frame never counts as stopped, as nothing is left to skip.
            stopped = f + 1 < plan.frames && ring.moreQueued();
            {
                std::lock_guard lock(shared.interpolationMutex);
                InterpolationRecord& record = shared.interpolationRecords[recordIndex];
                // Changed under the same lock as the count, so a reader that sees the last ready
                // frame also sees that no more will follow.
                record.complete = stopped;
                record.readyCount++;
            }
            if (stopped) {
                frameScheduler.chargeStopped(f);
            }
            shared.interpolationCondition.notify_all();
        }
    }
    // Dropped frames never raise `readyCount`, so the record is marked complete to show that the
    // missing ones will not come. A stopped run has already done this.
    if (dropped && !stopped) {
        {
            std::lock_guard lock(shared.interpolationMutex);
            shared.interpolationRecords[recordIndex].complete = true;
        }
        shared.interpolationCondition.notify_all();
    }
    {
        std::lock_guard lock(shared.configurationMutex);
        if (shared.userConfigChanged) {
            shared.userConfigApplied = true;
            shared.userConfigChanged = false;
        }
    }
    // A paused workload keeps its slot, so the free cursor does not move past it.
    if (!workload.paused) {
        ring.release();
    }
    workloadTimer.end();
    workloadTimer.logAccumulated();
}

} // namespace RO64
