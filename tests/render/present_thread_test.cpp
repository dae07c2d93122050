#include "ro64/render/present_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/targets/render_target.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/present_pacing.h"
#include "ro64/shaders/shader_library.h"
#include "tests/render/present_fixtures.h"
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace {

using namespace std::chrono_literals;
using RO64::InterpolationRecord;
using RO64::Present;
using render_test::FakeClock;
using render_test::GatedWorkloads;
using render_test::ntsc320;

// The present thread on the recording device with an offscreen swap chain, fed as the State
// feeds it.
class PresentThreadTest : public ::testing::Test {
protected:
    void SetUp() override {
        workloads.setHandOver(&gate);
        rhi::RenderSwapChainDesc desc;
        desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        swapChain = std::make_unique<rhi_test::OffscreenSwapChain>(&device, worker.commandQueue.get(), desc, 64, 48);
    }

    void TearDown() override {
        gate.stop();
        thread.stop();
    }

    void start(bool withSwapChain = true) {
        RO64::PresentThread::Setup setup;
        setup.device = &device;
        setup.swapChain = withSwapChain ? swapChain.get() : nullptr;
        setup.presentGraphicsWorker = &worker;
        setup.workloadQueue = &workloads;
        setup.presentQueue = &presents;
        setup.sharedState = &shared;
        setup.shaderLibrary = &library;
        setup.clock = &clock;
        thread.setup(setup);
    }

    // As the State writes one: the next present id, shown once `workloadId` was processed.
    uint64_t write(const RO64::VIRegisterSnapshot& vi, uint64_t workloadId = 0) {
        Present& entry = presents.writePresent();
        entry.vi = vi;
        entry.presentId = ++presentCounter;
        entry.workloadId = workloadId;
        entry.repeat = false;
        presents.advanceWriteCursor();
        return entry.presentId;
    }

    InterpolationRecord record() {
        std::lock_guard lock(shared.interpolationMutex);
        return shared.interpolationRecords[shared.interpolationIndex];
    }

    rhi_test::RecordingDevice device;
    RO64::RenderWorker worker{&device, "Present Graphics", rhi::RenderCommandListType::DIRECT};
    GatedWorkloads gate;
    RO64::WorkloadQueue workloads;
    RO64::PresentQueue presents;
    RO64::PipelineSharedState shared;
    RO64::ShaderLibrary library{false, false};
    FakeClock clock;
    std::unique_ptr<rhi_test::OffscreenSwapChain> swapChain;
    RO64::PresentThread thread;
    uint64_t presentCounter = 0;
};

TEST_F(PresentThreadTest, OlderOfTwoQueuedEntriesIsSkipped) {
    start();
    {
        std::lock_guard lock(shared.interpolationMutex);
        shared.interpolationRecords[0] = {0, 0, 2, false};
    }
    gate.hold(1);
    write(ntsc320(), 1);  // taken alone, then held until workload 1 was processed
    ASSERT_TRUE(gate.waitUntilWaiting(1));
    write(ntsc320());
    const uint64_t last = write(ntsc320());
    gate.release(1);
    thread.waitForPresented(last);
    thread.waitForIdle();
    EXPECT_EQ(thread.getPresentedId(), last);
    // The first and the last were presented; the middle one only counted.
    EXPECT_EQ(swapChain->presentCount(), 2u);
    EXPECT_EQ(record().presentedCount, 2u);
}

TEST_F(PresentThreadTest, EmptySwapChainStillReleasesEntries) {
    swapChain->empty = true;
    start();
    // More entries than the ring holds: the writer would wait for ever if none were released.
    uint64_t last = 0;
    for (int i = 0; i < 9; i++) {
        last = write(ntsc320());
    }
    thread.waitForPresented(last);
    EXPECT_EQ(thread.getPresentedId(), last);
    EXPECT_EQ(swapChain->presentCount(), 0u);
}

TEST_F(PresentThreadTest, WithoutAWindowEveryEntryIsSkipped) {
    start(false);
    uint64_t last = 0;
    for (int i = 0; i < 9; i++) {
        last = write(ntsc320());
    }
    thread.waitForPresented(last);
    EXPECT_EQ(thread.getPresentedId(), last);
}

TEST_F(PresentThreadTest, FailedResizeIsRetriedWithTheNextEntry) {
    swapChain->failingResizes = 1;
    start();
    const uint64_t first = write(ntsc320());
    thread.waitForPresented(first);
    EXPECT_EQ(swapChain->resizes, 1);
    EXPECT_EQ(swapChain->presentCount(), 0u);
    const uint64_t second = write(ntsc320());
    thread.waitForPresented(second);
    thread.waitForIdle();
    EXPECT_EQ(swapChain->resizes, 2);
    EXPECT_EQ(swapChain->presentCount(), 1u);
    // A resize that succeeds tells the workload thread the new size.
    std::lock_guard lock(shared.configurationMutex);
    EXPECT_EQ(shared.swapChainWidth, 64u);
    EXPECT_EQ(shared.swapChainHeight, 48u);
    EXPECT_TRUE(shared.swapChainSizeChanged);
}

TEST_F(PresentThreadTest, PacingSleepsOnlyWhenPresentingAboveTheGameRate) {
    struct Case {
        uint32_t target;
        uint32_t game;
        bool sleeps;
    };
    for (const Case& c : {Case{60, 30, true}, Case{60, 60, false}, Case{0, 30, false}, Case{120, 0, true}}) {
        SCOPED_TRACE(testing::Message() << c.target << " over " << c.game);
        EXPECT_EQ(RO64::presentDeadline(0, c.target, c.game), std::nullopt);  // nothing before a first present
        EXPECT_EQ(RO64::presentDeadline(1000, c.target, c.game).has_value(), c.sleeps);
    }
    EXPECT_EQ(RO64::presentDeadline(1000, 60, 30), 1000 + 16666666);

    {
        std::lock_guard lock(shared.configurationMutex);
        shared.presentTargetRate = 60;
        shared.gameRate = 30;
    }
    start();
    // One at a time: an entry with a newer one behind it would be skipped.
    thread.waitForPresented(write(ntsc320()));
    thread.waitForPresented(write(ntsc320()));
    ASSERT_TRUE(swapChain->waitForPresents(2));
    const std::vector<int64_t> sleeps = clock.sleeps();
    const std::vector<int64_t> presentTimes = clock.readings();
    ASSERT_EQ(sleeps.size(), 1u);
    ASSERT_EQ(presentTimes.size(), 2u);
    // A sixtieth of a second after the first present, and the second present after it.
    EXPECT_EQ(sleeps[0], presentTimes[0] + 16666666);
    EXPECT_GT(presentTimes[1], sleeps[0]);
}

TEST_F(PresentThreadTest, InterpolatedFramesAreShownAsTheyBecomeReady) {
    RO64::Framebuffer& shown = shared.framebufferManager.get(ntsc320().fbAddress(), 2, 320, 240);
    shown.displayed = true;
    {
        std::lock_guard lock(shared.interpolationMutex);
        shared.interpolationRecords[0] = {0, 0, 3, false};
    }
    start();
    write(ntsc320());
    // The first frame is the framebuffer's own; the two others come from the workload thread.
    ASSERT_TRUE(swapChain->waitForPresents(1));
    for (uint32_t ready = 1; ready <= 2; ready++) {
        {
            std::lock_guard lock(shared.interpolationMutex);
            shared.interpolationRecords[0].readyCount = ready;
            shared.interpolationRecords[0].complete = ready == 2;
        }
        shared.interpolationCondition.notify_all();
        ASSERT_TRUE(swapChain->waitForPresents(1 + ready));
    }
    thread.waitForIdle();
    // The interpolated frames shown; the framebuffer's own frame is not one of them.
    EXPECT_EQ(record().presentedCount, 2u);
    EXPECT_EQ(swapChain->presentCount(), 3u);
}

TEST_F(PresentThreadTest, StopEndsTheWaitsForFramesThatNeverCome) {
    RO64::Framebuffer& shown = shared.framebufferManager.get(ntsc320().fbAddress(), 2, 320, 240);
    shown.displayed = true;
    {
        std::lock_guard lock(shared.interpolationMutex);
        shared.interpolationRecords[0] = {0, 0, 3, false};
    }
    start();
    const uint64_t id = write(ntsc320());
    ASSERT_TRUE(swapChain->waitForPresents(1));
    // Frame 1 never becomes ready, and a waiter wants a present that will never be written.
    auto waiter = std::async(std::launch::async, [&] { thread.waitForPresented(id + 5); });
    thread.stop();
    EXPECT_EQ(waiter.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(thread.isRunning());
}

// The texture the last VI pass sampled.
const rhi::RenderTexture* lastShownTexture(const rhi_test::RecordingDevice& device) {
    const std::vector<const rhi_test::RecordedCall*> binds = device.callsOf("setGraphicsDescriptorSet");
    if (binds.empty()) {
        return nullptr;
    }
    const auto& bindings = rhi_test::recorded(static_cast<const rhi::RenderDescriptorSet*>(binds.back()->object)).bindings;
    return bindings.empty() ? nullptr : bindings.begin()->second.texture;
}

TEST_F(PresentThreadTest, SkipBufferingShowsTheFramebufferARecentViShowed) {
    constexpr uint32_t older = 0x100000;
    constexpr uint32_t newer = 0x200000;
    RO64::RenderTarget* targets[2];
    for (uint32_t address : {older, newer}) {
        shared.framebufferManager.get(address, 2, 320, 240);
        RO64::RenderTarget* target = shared.renderTargetManager.get({address, 320, 2, 1}, true);
        target->setup(&worker, 320, 240);
        targets[address == newer] = target;
    }
    // An override (frame rendering's, for interpolated frames) is not what the present shows.
    RO64::RenderTarget stranger(0, RO64::RenderTarget::ColorUsage, {}, false);
    stranger.setup(&worker, 320, 240);
    shared.renderTargetManager.setOverride({older, 320, 2, 1}, &stranger);
    shared.depthFramebufferAddresses = {newer};
    start();

    struct Case {
        RO64::EnhancementConfiguration::PresentationMode mode;
        uint32_t secondShown;
    };
    using Mode = RO64::EnhancementConfiguration::PresentationMode;
    for (const Case& c : {Case{Mode::Console, older}, Case{Mode::SkipBuffering, newer}}) {
        SCOPED_TRACE(int(c.mode));
        shared.setEnhancementConfig([&] {
            RO64::EnhancementConfiguration config;
            config.presentation.mode = c.mode;
            return config;
        }());
        // The VI shows the newer framebuffer, then the older one again.
        thread.waitForPresented(write(ntsc320(newer)));
        thread.waitForIdle();
        EXPECT_EQ(lastShownTexture(device), targets[1]->readTexture());
        thread.waitForPresented(write(ntsc320(older)));
        thread.waitForIdle();
        EXPECT_EQ(lastShownTexture(device), targets[c.secondShown == newer]->readTexture());
        // The workload thread renders interpolated frames of the framebuffer shown.
        EXPECT_EQ(shared.framebufferManager.find(newer)->displayed, c.secondShown == newer);
    }
    shared.renderTargetManager.removeOverride({older, 320, 2, 1});
}

TEST_F(PresentThreadTest, RepeatedEntriesKeepTheirSlot) {
    start();
    write(ntsc320());
    // Paused: the last entry is shown again and again; the ring never fills.
    for (int i = 0; i < 8; i++) {
        thread.waitForPresented(presentCounter);
        thread.waitForIdle();
        Present& last = presents.presents[presents.lastWrittenIndex()];
        last.presentId = ++presentCounter;
        last.repeat = true;
        presents.skipToLatest();
    }
    thread.waitForPresented(presentCounter);
    EXPECT_EQ(thread.getPresentedId(), presentCounter);
    const uint64_t next = write(ntsc320());
    thread.waitForPresented(next);
    EXPECT_EQ(thread.getPresentedId(), next);
}

} // namespace
