// The "RO64 Workload" thread, the consumer of the workload ring: it takes each workload the
// display-list state hands over, waits until the present before it was shown, sorts its draws
// into groups, decides how many frames to render from it (one, or interpolated frames up to
// the presentation rate), renders each and publishes the frame counters the present thread
// follows. A second thread, "RO64 Idle", keeps the GPU busy with an empty dispatch while idle
// work is on.
//
// Every wait here also ends when the thread stops, so teardown returns even when the present
// thread will never show another frame.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "ro64/common/system/profiling_timer.h"
#include "ro64/hle/targets/render_target_key.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/frame_interpolation_hooks.h"
#include "ro64/render/frame_scheduler.h"
#include "ro64/render/ring_cursors.h"
#include "ro64/render/workload_draw_groups.h"
#include "ro64/render/workload_output.h"

namespace RO64 {

class PipelineSharedState;
class PresentQueue;
class RenderTarget;

// One frame to render from a workload.
struct FrameRequest {
    uint32_t workloadIndex = 0;
    WorkloadDrawGroups* currentGroups = nullptr;
    WorkloadDrawGroups* previousGroups = nullptr;
    const WorkloadOutput* output = nullptr;
    float currentWeight = 1.0f;
    float previousWeight = 0.0f;
    float timeStep = 1.0f / 30.0f;
    RenderTargetKey displayedKey;
    uint32_t displayedPairIndex = 0;
    RenderTarget* target = nullptr;  // the interpolated frame's target, or none
    uint32_t targetSlot = 0;         // the target's index plus one; 0 without one
    MatchResults matchResults;
};

// Renders the frames; the real one draws through the framebuffer renderer, tests put fakes.
class WorkloadFrameRenderer {
public:
    virtual ~WorkloadFrameRenderer() = default;
    virtual void processWorkload(const FrameRequest& request) = 0;
    // Every render target was dropped: forget what refers to them.
    virtual void targetsDropped() {}
    // One empty dispatch on the worker, between frames.
    virtual void idleDispatch() {}
};

// The workload thread's clock in microseconds; tests step it by hand.
class WorkloadClock {
public:
    virtual ~WorkloadClock() = default;
    virtual int64_t nowMicroseconds() = 0;
};

class WorkloadThread : public WorkloadHandOver {
public:
    struct Setup {
        WorkloadQueue* workloadQueue = nullptr;
        PresentQueue* presentQueue = nullptr;
        PipelineSharedState* sharedState = nullptr;
        WorkloadFrameRenderer* renderer = nullptr;
        FrameInterpolationHooks* interpolation = nullptr;  // null: one frame per workload
        WorkloadClock* clock = nullptr;                      // null: the steady clock
        // Idle work keeps a GPU's clocks up between frames. A device that is the CPU itself
        // has none: there it would only take cores from the frames, and stays off.
        bool idleWorkUseful = true;
    };

    WorkloadThread() = default;
    ~WorkloadThread() override;
    WorkloadThread(const WorkloadThread&) = delete;
    WorkloadThread& operator=(const WorkloadThread&) = delete;

    // Takes over the ring's hand-over and starts both threads.
    void setup(const Setup& setup);
    // Wakes every wait without joining, so that a thread this one waits on can stop too.
    void requestStop();
    // Wakes every wait, joins both threads and gives the ring back. Called by the destructor.
    void stop();

    // The ring's hand-over, on the display-list thread.
    void workloadWritten(WorkloadQueue& queue, uint32_t index) override;
    void repeatLastWorkload(WorkloadQueue& queue) override;
    void waitForProcessed(uint64_t id) override;
    void waitForIdle() override;

    // Refreshes the idle work switch and wakes the idle thread.
    void setIdleWorkActive(bool active);
    // Serialises submissions on the "Workload Graphics" worker with the idle dispatch.
    std::mutex& workerMutex() { return workerLock; }

    uint64_t getProcessedId();
    uint32_t getFreeCursor();
    const WorkloadDrawGroups& currentDrawGroups() const { return drawGroups[currentGroups]; }
    FrameScheduler& scheduler() { return frameScheduler; }
    bool isRunning() const { return running; }

    // The developer switches: every draw with the ubershader, and ubershader draws tinted. Set
    // from the display-list thread, read once per frame by the renderer; relaxed, as nothing
    // else is published with them.
    std::atomic<bool> ubershadersOnly{false};
    std::atomic<bool> ubershadersVisible{false};
    // Written by this thread; their rings are read by the developer GUI.
    ProfilingTimer matchTimer{120};
    ProfilingTimer workloadTimer{120};

private:
    void threadLoop();
    void idleLoop();
    void processOne(uint32_t index);
    WorkloadOutput computeOutputScale(const Workload& workload);
    // Lists the colour images drawn with depth and finds the displayed one; its key is empty
    // when none is displayed.
    void collectDrawnFramebuffers(const Workload& workload, RenderTargetKey& displayedKey, uint32_t& displayedPair);
    int64_t elapsedSince(int64_t start);

    Setup setupRecord;
    WorkloadClock* clock = nullptr;

    uint64_t processedWorkloadId = 0;
    uint64_t lastRecordPresentId = 0;
    std::mutex processedMutex;
    std::condition_variable processedCondition;

    std::thread workloadThread;
    std::thread idleThread;
    bool idleWorkActive = false;
    std::mutex idleMutex;
    std::condition_variable idleCondition;
    std::mutex workerLock;
    std::mutex processingMutex;
    std::atomic<bool> running{false};
    // The ring's cursors on this side; the free cursor is the last slot released, kept for
    // matching.
    RingCursors ring{running};

    WorkloadDrawGroups drawGroups[2];
    uint32_t previousGroups = 1;
    uint32_t currentGroups = 0;
    FrameScheduler frameScheduler;
    WorkloadOutput output;
};

} // namespace RO64
