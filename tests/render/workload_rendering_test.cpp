// Hand-built workloads through the workload thread, the framebuffer renderer and the present
// thread into the offscreen swap chain, on lavapipe with the validation layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/application.h"
#include "ro64/shaders/multisampling_state.h"
#include "tests/render/application_fixture.h"

namespace {

using RO64::DrawCallEntry;
using RO64::FixedRect;
using RO64::Projection;
using RO64::SetupResult;

FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t NoDither = 3u << 6 | 3u << 4;  // RGB and alpha dither off
constexpr uint32_t OpaqueOneCycle = 1u << 22;       // combined colour over memory by its alpha
// (0 - 0) × 0 + primitive, in both cycles, colour and alpha.
constexpr uint32_t PrimCombinerL = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
constexpr uint32_t PrimCombinerH = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 |
                                   3u << 6 | 7u << 3 | 3u;

uint16_t rgba5551(uint32_t r, uint32_t g, uint32_t b) { return uint16_t((r >> 3) << 11 | (g >> 3) << 6 | (b >> 3) << 1 | 1); }

struct Rgb {
    int r, g, b;
};

bool near(uint32_t argb, Rgb expected, int tolerance) {
    const int r = int(argb >> 16 & 0xFF), g = int(argb >> 8 & 0xFF), b = int(argb & 0xFF);
    return std::abs(r - expected.r) <= tolerance && std::abs(g - expected.g) <= tolerance &&
           std::abs(b - expected.b) <= tolerance;
}

class WorkloadRenderingTest : public render_test::ApplicationTest,
                              public ::testing::WithParamInterface<uint32_t> {
protected:
    std::unique_ptr<RO64::Application> start(uint32_t scale) {
        auto app = makeApplication(offscreenSeams(320 * scale, 240 * scale));
        testing::internal::CaptureStdout();
        const SetupResult result = app->setup();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, SetupResult::Success);
        return app;
    }

    // One 320 × 240 frame: cleared to the background, a filled rectangle, and two raw triangles
    // in the primitive colour.
    void writeWorkload(RO64::Application& app, uint64_t id, bool withDepth = false) {
        RO64::Workload& w = app.workloadQueue->writeWorkload();
        w.reset();
        w.id = id;
        w.presentId = app.state->presentCounter;
        w.viSize = {320, 240};
        w.gameRefreshRate = 30;
        w.addFramebufferPair(FramebufferAddress, 0, 2, 320, withDepth ? 0x200000 : 0);
        RO64::FramebufferPair& pair = w.currentFramebufferPair();
        pair.drawnBounds = pixels(0, 0, 320, 240);
        pair.depthWrite = withDepth;
        RO64::DrawData& data = w.drawData;

        pair.addProjection(0, Projection::Rectangle);
        const auto fill = [&](FixedRect rect, uint16_t color) {
            DrawCallEntry entry;
            entry.call.callIndex = w.drawCallCount++;
            entry.call.otherMode = uint64_t(FillCycle) << 32;
            entry.call.rect = rect;
            entry.call.scissorRect = pixels(0, 0, 320, 240);
            entry.call.fillColor = uint32_t(color) << 16 | color;
            entry.description.omH = FillCycle;
            data.rdpParams.emplace_back();
            data.renderParams.push_back(entry.description);
            pair.addDrawCall(entry);
        };
        fill(pixels(0, 0, 320, 240), rgba5551(16, 16, 24));
        fill(pixels(80, 120, 120, 180), rgba5551(248, 0, 0));

        pair.addProjection(0, Projection::Triangle);
        DrawCallEntry triangles;
        triangles.call.callIndex = w.drawCallCount++;
        triangles.call.triangleCount = 2;
        triangles.call.otherMode = uint64_t(NoDither) << 32 | OpaqueOneCycle;
        triangles.call.scissorRect = pixels(0, 0, 320, 240);
        triangles.description = {PrimCombinerL, PrimCombinerH, OpaqueOneCycle, NoDither, 0};
        triangles.rawIndexStart = uint32_t(data.rawPositions.size() / 4);
        RO64::RDPParams rdp;
        rdp.primColor = {0.2f, 0.6f, 1.0f, 1.0f};
        data.rdpParams.push_back(rdp);
        data.renderParams.push_back(triangles.description);
        const float corners[6][2] = {{160, 40}, {240, 40}, {160, 80}, {240, 40}, {240, 80}, {160, 80}};
        for (const auto& corner : corners) {
            data.rawPositions.insert(data.rawPositions.end(), {corner[0], corner[1], 0.0f, 1.0f});
            data.rawTexcoords.insert(data.rawTexcoords.end(), {0.0f, 0.0f});
            data.rawColors.insert(data.rawColors.end(), {1.0f, 1.0f, 1.0f, 1.0f});
        }
        pair.addDrawCall(triangles);

        // What the full sync does: the draw data on the GPU.
        w.storeDrawDataSizes();
        RO64::RenderWorker* worker = app.framebufferGraphicsWorker.get();
        RO64::BufferUploader* uploader = app.drawDataUploaders[0].get();
        ASSERT_TRUE(w.uploadDrawData(worker, uploader));
        ASSERT_TRUE(w.requestBufferSizes(app.device.get()));
        worker->commandList->begin();
        uploader->recordBarriersBeforeCopies(worker);
        uploader->recordCopies(worker);
        uploader->recordBarriersAfterCopies(worker);
        uploader->waitForIdle();
        worker->commandList->end();
        worker->execute();
        worker->wait();
        app.workloadQueue->advanceWriteCursor();
        app.state->workloadCounter = id;
    }

    // What a change of the antialiasing does, with four samples at the standard positions.
    static void useFourSamples(RO64::Application& app) {
        RO64::MultisamplingState four;
        four.sampleCount = 4;
        ASSERT_TRUE(app.shaderLibrary->setupMultisamplingShaders(app.renderInterface.get(), app.device.get(), four));
        app.shaderCache->waitForEmpty();
        app.shaderCache->clearSpecialized();
        app.shaderCache->setup(app.device.get(), app.renderInterface->getCapabilities().shaderFormat,
                               app.shaderLibrary.get(), four);
        app.sharedState->renderTargetManager.destroyAll();
        app.sharedState->renderTargetManager.setMultisampling(four);
        app.workloadProcessor->resetRenderTargets();
    }

    // Draws the frame and checks the window's pixels against it.
    void drawAndCheck(RO64::Application& app, uint32_t scale);

    // The framebuffer pixel (x, y) as the swap chain shows it: one framebuffer pixel is
    // scale × scale window pixels.
    uint32_t shown(const rhi_test::OffscreenSwapChain::PresentRecord& record, uint32_t scale, uint32_t x, uint32_t y) {
        return record.pixel(x * scale + scale / 2, y * scale + scale / 2);
    }
};

TEST_P(WorkloadRenderingTest, AHandBuiltFrameReachesTheWindow) {
    const uint32_t scale = GetParam();
    auto app = start(scale);
    drawAndCheck(*app, scale);
    app->end();
}

// Four samples at the standard positions, which the software driver runs: the frame is drawn
// multisampled and resolved for the present.
TEST_F(WorkloadRenderingTest, FourSamplesAtStandardPositionsShowTheSameFrame) {
    auto app = start(2);
    useFourSamples(*app);
    drawAndCheck(*app, 2);
    RO64::RenderTarget* target = app->sharedState->renderTargetManager.get({FramebufferAddress, 320, 2, 1}, true);
    EXPECT_EQ(target->sampleCount(), 4u);
    app->end();
}

// Frame interpolation that pairs nothing: frames in between show the same picture.
class StillInterpolation : public RO64::FrameInterpolationHooks {
public:
    RO64::MatchResults matchWorkloads(RO64::WorkloadDrawGroups&, RO64::WorkloadDrawGroups&,
                                      RO64::WorkloadRing&) override {
        return {};
    }
    void runPasses(const RO64::InterpolationPassContext&, std::vector<RO64::BufferUploader*>&) override {}
};

// A clock that stands still, so that no frame is ever late and dropped.
class StillClock : public RO64::WorkloadClock {
public:
    int64_t nowMicroseconds() override { return 1000000; }
};

TEST_F(WorkloadRenderingTest, InterpolatedFramesOfADisplayedFramebufferArePresented) {
    for (const uint32_t samples : {1u, 4u}) {
        SCOPED_TRACE(samples);
        StillInterpolation interpolation;
        RO64::Application::Seams seams = offscreenSeams(320, 240);
        seams.interpolation = &interpolation;
        StillClock clock;
        seams.workloadClock = &clock;
        auto app = makeApplication(std::move(seams));
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(), SetupResult::Success);
        testing::internal::GetCapturedStdout();
        if (samples == 4) {
            // Every frame is then resolved into an interpolated target, the first included.
            useFourSamples(*app);
        }
        app->userConfig.refreshRate = RO64::UserConfiguration::RefreshRate::Manual;
        app->userConfig.refreshRateTarget = 60;
        app->updateUserConfig(false);
        showPicture();
        app->updateScreen();
        app->presentQueue->waitForPresented(app->state->presentCounter);
        app->presentQueue->waitForIdle();
        {
            std::lock_guard lock(app->sharedState->configurationMutex);
            app->sharedState->displayRefreshRate = 0;  // no display rate to lower the target to
        }
        // The first drawn frame shows the framebuffer once and marks it displayed; the next is
        // interpolated from 30 to 60 Hz: two presents, the second from an interpolated target.
        for (uint64_t id = 1; id <= 2; id++) {
            writeWorkload(*app, id, true);
            app->state->updateScreen(app->hostBindings.readVIRegisters(), true);
            app->presentQueue->waitForPresented(app->state->presentCounter);
            app->presentQueue->waitForIdle();
        }
        ASSERT_TRUE(offscreen->waitForPresents(4));
        EXPECT_EQ(offscreen->presentCount(), 4u);
        {
            std::lock_guard lock(app->sharedState->framebufferListMutex);
            EXPECT_EQ(app->sharedState->interpolatedTargets.size(), samples == 4 ? 2u : 1u);
        }
        const auto records = offscreen->records();
        for (size_t r = records.size() - 2; r < records.size(); r++) {
            EXPECT_TRUE(near(shown(records[r], 1, 200, 60), {51, 153, 255}, 8)) << "present " << r;
            EXPECT_TRUE(near(shown(records[r], 1, 40, 100), {16, 16, 24}, 2)) << "present " << r;
            EXPECT_TRUE(near(shown(records[r], 1, 100, 150), {255, 0, 0}, 8)) << "present " << r;
        }
        app->end();
    }
}

void WorkloadRenderingTest::drawAndCheck(RO64::Application& application, uint32_t scale) {
    RO64::Application* app = &application;
    ASSERT_NE(offscreen, nullptr);
    showPicture();
    // The first retrace sizes the swap chain; the frame after it is drawn at the window's scale.
    app->updateScreen();
    app->presentQueue->waitForPresented(app->state->presentCounter);
    writeWorkload(*app, 1);
    app->state->updateScreen(app->hostBindings.readVIRegisters(), true);
    app->presentQueue->waitForPresented(app->state->presentCounter);
    ASSERT_TRUE(offscreen->waitForPresents(2));
    const auto record = offscreen->records().back();
    ASSERT_EQ(record.width, 320 * scale);

    const struct {
        uint32_t x, y;
        Rgb color;
        int tolerance;
    } checks[] = {
        {40, 100, {16, 16, 24}, 2},     // outside the rectangle: the clear colour
        {2, 2, {16, 16, 24}, 2},
        {319, 239, {16, 16, 24}, 2},
        {81, 121, {255, 0, 0}, 8},      // inside the filled rectangle
        {119, 179, {255, 0, 0}, 8},
        {120, 179, {16, 16, 24}, 2},    // just right of it
        {100, 180, {16, 16, 24}, 2},    // just below it
        {200, 60, {51, 153, 255}, 8},   // the triangles in the primitive colour
        {161, 41, {51, 153, 255}, 8},
        {200, 90, {16, 16, 24}, 2},     // below them
    };
    for (const auto& c : checks) {
        const uint32_t pixel = shown(record, scale, c.x, c.y);
        EXPECT_TRUE(near(pixel, c.color, c.tolerance))
            << "(" << c.x << ", " << c.y << ") at scale " << scale << ": " << std::hex << pixel;
    }
    // The framebuffer's target is drawn at the window's integer scale.
    RO64::RenderTarget* target = app->sharedState->renderTargetManager.get({FramebufferAddress, 320, 2, 1}, true);
    EXPECT_EQ(target->width, 320 * scale);
    EXPECT_EQ(target->height, 240 * scale);
}

INSTANTIATE_TEST_SUITE_P(Scales, WorkloadRenderingTest, ::testing::Values(1u, 3u));

} // namespace
