/*
 * Runs the real workload thread against a fake renderer and checks which frames it asks for, with
 * which weights and targets, and what it leaves in the shared state. A test configures the shared
 * state, starts the thread, then writes workloads into the ring; the thread takes each one and
 * calls the renderer, which logs the request. Because the results appear on another thread, tests
 * wait for an id to be processed, for a number of frames or for idleness before they look. A
 * processed id alone does not mean that all of its interpolated frames are done.
 */
#include "ro64/render/workload_thread.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include <gtest/gtest.h>

#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/workload/present_queue.h"

namespace {

using namespace std::chrono_literals;
using RO64::FrameRequest;
using RO64::InterpolationRecord;
using RO64::Workload;
using RO64::WorkloadThread;

struct RenderedFrame {
    uint32_t workloadIndex;
    float previousWeight;
    float currentWeight;
    uint32_t targetSlot;
    // Kept for comparing addresses only; the tests do not read through it.
    const RO64::WorkloadDrawGroups* groups;
};

// Records every frame; `onFrame` runs inside the frame, on the workload thread.
class FakeRenderer : public RO64::WorkloadFrameRenderer {
public:
    // Logs the request under the lock, but runs the hook after releasing it. A hook may block for
    // a while, and the test's thread must still be able to read the frames meanwhile. The hook
    // gets the count including this frame, so the first frame is 1.
    void processWorkload(const FrameRequest& request) override {
        std::function<void(size_t)> hook;
        size_t n = 0;
        {
            std::lock_guard lock(mutex);
            frames.push_back({request.workloadIndex, request.previousWeight, request.currentWeight,
                              request.targetSlot, request.currentGroups});
            n = frames.size();
            hook = onFrame;
        }
        condition.notify_all();
        if (hook) {
            hook(n);
        }
    }
    void idleDispatch() override { idleDispatches++; }
    void targetsDropped() override { drops++; }

    // Returns a copy, so the caller can read it while the thread goes on rendering. After ten
    // seconds it returns what there is, possibly fewer than asked for, so callers check the size
    // before indexing.
    std::vector<RenderedFrame> waitForFrames(size_t count) {
        std::unique_lock lock(mutex);
        condition.wait_for(lock, 10s, [&] { return frames.size() >= count; });
        return frames;
    }

    std::mutex mutex;
    std::condition_variable condition;
    std::vector<RenderedFrame> frames;
    std::function<void(size_t)> onFrame;
    // Atomic because the workload thread counts while the test's thread reads without the mutex.
    std::atomic<int> idleDispatches{0};
    std::atomic<int> drops{0};
};

// Counts how often matching is asked for and pairs nothing, so only the scheduling of the frames
// is under test.
class CountingInterpolation : public RO64::FrameInterpolationHooks {
public:
    RO64::MatchResults matchWorkloads(RO64::WorkloadDrawGroups&, RO64::WorkloadDrawGroups&,
                                      RO64::WorkloadRing&) override {
        matches++;
        return {};
    }
    void runPasses(const RO64::InterpolationPassContext&, std::vector<RO64::BufferUploader*>&) override {}
    std::atomic<int> matches{0};
};

// A latch the test opens once.
class Gate {
public:
    // Once open, the gate stays open, so a release that comes before the wait is not lost. The
    // time limit keeps a failing test from hanging here.
    void wait() {
        std::unique_lock lock(mutex);
        condition.wait_for(lock, 10s, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard lock(mutex);
            open = true;
        }
        condition.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable condition;
    bool open = false;
};

class WorkloadThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        queue = std::make_unique<RO64::WorkloadQueue>();
        shared = std::make_unique<RO64::PipelineSharedState>();
        // Cleared before the thread starts, as is idle work below, so that target drops and idle
        // dispatches come only from what a test does itself.
        shared->resetRenderTargets = false;
        shared->userConfig.idleWorkActive = false;
    }

    // The configuration is written before the setup call, while no other thread uses the shared
    // state. Without interpolation the hooks are null and each workload gives one frame.
    void start(bool interpolate, bool idleWorkUseful = true) {
        if (interpolate) {
            // 30 Hz game on a 60 Hz target, the 320 × 240 image at 0x100000 on screen.
            shared->userConfig.refreshRate = RO64::UserConfiguration::RefreshRate::Manual;
            shared->userConfig.refreshRateTarget = 60;
            // Interpolation is for an image already on screen, so the framebuffer that the
            // workloads draw into is marked here instead of by a present.
            shared->framebufferManager.get(0x100000, 2, 320, 240).displayed = true;
        }
        WorkloadThread::Setup setup;
        setup.workloadQueue = queue.get();
        setup.presentQueue = &presentQueue;
        setup.sharedState = shared.get();
        setup.renderer = &renderer;
        setup.interpolation = interpolate ? &interpolation : nullptr;
        setup.idleWorkUseful = idleWorkUseful;
        thread.setup(setup);
    }

    // Writes the next workload: one pair drawn with depth into the displayed image.
    void write(uint64_t id, uint64_t presentId, uint32_t gameRate = 30, bool paused = false) {
        Workload& w = queue->writeWorkload();
        w.reset();
        w.id = id;
        w.presentId = presentId;
        w.gameRefreshRate = gameRate;
        w.paused = paused;
        w.viSize = {320, 240};
        w.addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        RO64::FramebufferPair& pair = w.currentFramebufferPair();
        pair.drawCallCount = 1;
        pair.depthWrite = true;
        // In quarter pixels: 1280 / 4 = 320 and 960 / 4 = 240, the whole image.
        pair.drawnBounds = RO64::FixedRect(0, 0, 1280, 960);
        // Hands the slot to the thread, so everything above must be filled in first.
        queue->advanceWriteCursor();
    }

    // Copies the current one of the two records, which the low bit of the index selects. The other
    // one, index ^ 1, belongs to the present before it.
    InterpolationRecord record() {
        std::lock_guard lock(shared->interpolationMutex);
        return shared->interpolationRecords[shared->interpolationIndex & 1];
    }

    RO64::PresentQueue presentQueue;
    std::unique_ptr<RO64::WorkloadQueue> queue;
    std::unique_ptr<RO64::PipelineSharedState> shared;
    FakeRenderer renderer;
    CountingInterpolation interpolation;
    // Declared last and so destroyed first, while the queues, shared state, renderer and hooks it
    // was given pointers to still exist.
    WorkloadThread thread;
};

TEST_F(WorkloadThreadTest, EachWorkloadIsOneFrameWithoutInterpolation) {
    start(false);
    write(1, 0);
    write(2, 0);
    thread.waitForProcessed(2);
    const std::vector<RenderedFrame> frames = renderer.waitForFrames(2);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].workloadIndex, 0u);
    EXPECT_EQ(frames[1].workloadIndex, 1u);
    for (const RenderedFrame& f : frames) {
        // Weights 0 and 1 mean the frame shows the workload's own state, with nothing of the
        // previous one mixed in.
        EXPECT_EQ(f.previousWeight, 0.0f);
        EXPECT_EQ(f.currentWeight, 1.0f);
        EXPECT_EQ(f.targetSlot, 0u);
    }
    thread.waitForIdle();
    EXPECT_EQ(thread.getFreeCursor(), 1u);  // both slots released; the last stays for matching
    EXPECT_EQ(thread.getProcessedId(), 2u);
}

TEST_F(WorkloadThreadTest, APausedWorkloadKeepsItsSlotAndGroups) {
    start(false);
    write(1, 0);
    thread.waitForProcessed(1);
    write(2, 0, 30, true);
    thread.waitForProcessed(2);
    renderer.waitForFrames(2);
    thread.waitForIdle();
    EXPECT_EQ(thread.getFreeCursor(), 0u);  // only the first was released
    // Taken while the thread is idle; the later checks compare this address to see that the repeat
    // did not move on to another groups record.
    const RO64::WorkloadDrawGroups* pausedGroups = &thread.currentDrawGroups();

    // Rendered again while paused: the same slot, the same groups record.
    queue->repeatLastWorkload();
    const std::vector<RenderedFrame> frames = renderer.waitForFrames(3);
    ASSERT_EQ(frames.size(), 3u);
    EXPECT_EQ(frames[2].workloadIndex, 1u);
    EXPECT_EQ(frames[2].groups, pausedGroups);
    EXPECT_EQ(frames[1].groups, pausedGroups);
    EXPECT_NE(frames[0].groups, pausedGroups);
    thread.waitForIdle();
    EXPECT_EQ(thread.getFreeCursor(), 0u);
}

// A 30 Hz game on a 60 Hz target needs 60 / 30 = 2 frames per workload, at weights 1/2 and 2/2.
// Matching runs once for the workload, not once per frame.
TEST_F(WorkloadThreadTest, InterpolatedFramesFillTheRecord) {
    start(true);
    write(1, 1);
    thread.waitForProcessed(1);
    const std::vector<RenderedFrame> frames = renderer.waitForFrames(2);
    thread.waitForIdle();
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(interpolation.matches, 1);
    EXPECT_EQ(frames[0].currentWeight, 0.5f);
    EXPECT_EQ(frames[0].targetSlot, 0u);  // the framebuffer's own target
    EXPECT_EQ(frames[1].currentWeight, 1.0f);
    EXPECT_EQ(frames[1].targetSlot, 1u);  // the first interpolated target
    const InterpolationRecord r = record();
    EXPECT_EQ(r.totalCount, 2u);
    // Two frames were rendered but one is counted as ready. The record is not marked complete,
    // since that is for a loop that ends early, as in the next test.
    EXPECT_EQ(r.readyCount, 1u);
    EXPECT_FALSE(r.complete);
    std::lock_guard lock(shared->framebufferListMutex);
    EXPECT_EQ(shared->interpolatedTargets.size(), 1u);
    EXPECT_EQ(shared->depthFramebufferAddresses, std::vector<uint32_t>{0x100000});
}

TEST_F(WorkloadThreadTest, ANewerWorkloadStopsTheLoopAndCompletesTheRecord) {
    Gate rendering;
    Gate written;
    // Set before the thread starts, because the assignment does not take the renderer's mutex. It
    // acts on the second frame only, so later frames pass straight through.
    renderer.onFrame = [&](size_t n) {
        if (n == 2) {
            // While the second of three frames renders, the next workload arrives; it is written
            // on the test's thread, as the State writes the queue from one thread only.
            rendering.release();
            written.wait();
        }
    };
    start(true);
    // At 20 Hz the 60 Hz target asks for 60 / 20 = 3 frames, which leaves one still to come when
    // the second is held up.
    write(1, 1, 20);
    rendering.wait();
    write(2, 2, 20);
    written.release();
    thread.waitForProcessed(2);
    {
        // The present thread shows the first present's frame, freeing its target.
        std::lock_guard lock(shared->interpolationMutex);
        // The second workload has moved the index on, so the first one's record is now the other
        // of the two.
        InterpolationRecord& first = shared->interpolationRecords[(shared->interpolationIndex & 1) ^ 1];
        EXPECT_TRUE(first.complete);
        EXPECT_EQ(first.readyCount, 1u);
        // Stands in for the present thread. The second workload cannot reuse the interpolated
        // target until the first record counts as presented, and the notification below wakes it
        // to look again.
        first.presentedCount = first.totalCount;
    }
    shared->interpolationCondition.notify_all();
    // Two frames of the first workload and all three of the second.
    const std::vector<RenderedFrame> frames = renderer.waitForFrames(5);
    thread.waitForIdle();
    ASSERT_GE(frames.size(), 3u);
    EXPECT_EQ(frames[0].workloadIndex, 0u);
    EXPECT_EQ(frames[1].workloadIndex, 0u);
    EXPECT_EQ(frames[2].workloadIndex, 1u);  // the third frame of the first was not rendered
    // The first record was completed with one frame ready; the skipped frame was charged, so the
    // second workload starts again from its previous state.
    EXPECT_EQ(frames[2].previousWeight, 0.0f);
    EXPECT_EQ(renderer.frames.size(), 5u);
}

TEST_F(WorkloadThreadTest, AResizeDropsEveryTargetBeforeTheNextFrame) {
    // One of each kind that a resize has to drop: a managed target, a framebuffer and an
    // interpolated target. They are created before the thread starts, so no lock is needed.
    shared->renderTargetManager.get({0x100000, 320, 2, 1});
    shared->framebufferManager.get(0x100000, 2, 320, 240);
    shared->interpolatedTargets.push_back(
        std::make_unique<RO64::RenderTarget>(0x100000, RO64::RenderTarget::ColorUsage, rhi::RenderMultisampling(), false));
    start(false);
    write(1, 0);
    thread.waitForIdle();
    thread.waitForProcessed(1);
    EXPECT_EQ(renderer.drops, 0);
    // The first workload leaves the target alone, which shows that the drop further down comes
    // from the resize.
    EXPECT_EQ(shared->renderTargetManager.targetCount(), 1u);

    // Only records the change; the targets go when the thread takes the next workload, so one has
    // to be written to see the effect.
    shared->setSwapChainSize(1280, 720);
    write(2, 0);
    thread.waitForProcessed(2);
    renderer.waitForFrames(2);
    thread.waitForIdle();
    EXPECT_EQ(renderer.drops, 1);
    EXPECT_EQ(shared->renderTargetManager.targetCount(), 0u);
    EXPECT_TRUE(shared->framebufferManager.framebuffers.empty());
    EXPECT_TRUE(shared->interpolatedTargets.empty());
    std::lock_guard lock(shared->configurationMutex);
    EXPECT_FALSE(shared->swapChainSizeChanged);
    EXPECT_EQ(shared->resolutionScale.y, 3.0f);  // 720 lines over the VI's 240
}

TEST_F(WorkloadThreadTest, IdleWorkTouchesTheWorkerOnlyWhenOn) {
    start(false);
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(renderer.idleDispatches, 0);
    thread.setIdleWorkActive(true);
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (renderer.idleDispatches == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GT(renderer.idleDispatches, 0);
    thread.setIdleWorkActive(false);
    // Lets a dispatch already under way finish before the count is taken; otherwise it could be
    // counted as idle work after the switch-off.
    std::this_thread::sleep_for(5ms);
    const int before = renderer.idleDispatches;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(renderer.idleDispatches, before);
}

// The setup flag wins over both ways of asking for idle work, the setter and the configuration.
TEST_F(WorkloadThreadTest, NoIdleWorkOnADeviceWhereItIsOfNoUse) {
    shared->userConfig.idleWorkActive = true;
    start(false, false);
    thread.setIdleWorkActive(true);
    // Frames go by, each applying the configuration that asks for idle work.
    for (uint64_t id = 1; id <= 3; id++) {
        // Raised again for every workload, so that the configuration is applied each time and has
        // several chances to turn idle work on.
        shared->userConfigChanged = true;
        write(id, 0);
        thread.waitForProcessed(id);
    }
    thread.waitForIdle();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(renderer.idleDispatches, 0);
}

TEST_F(WorkloadThreadTest, StoppingEndsEveryPendingWait) {
    start(true);
    write(1, 1);
    thread.waitForProcessed(1);
    // Nobody presents: the next present's second frame waits for the first present's target.
    write(2, 2);
    // Returns although the second workload's frames are not all rendered: the id counts as
    // processed before the wait for the target.
    thread.waitForProcessed(2);
    // No workload has id 100, so only stopping can end this wait. The 20 ms timeout below shows
    // that it really is waiting.
    auto pending = std::async(std::launch::async, [&] { thread.waitForProcessed(100); });
    EXPECT_EQ(pending.wait_for(20ms), std::future_status::timeout);
    auto stopped = std::async(std::launch::async, [&] { thread.stop(); });
    EXPECT_EQ(stopped.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(pending.wait_for(10s), std::future_status::ready);
    // The writer does not spin on a stopped ring.
    write(3, 3);
    write(4, 4);
    write(5, 5);
}

} // namespace
