// A quad that moves 20 pixels per game frame through its world matrix, the game at 30 frames
// a second and the output at 60: the workload thread renders an in-between frame for each
// workload and the present thread shows both, on lavapipe with the validation layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <optional>

#include "ro64/common/gpu/render_worker.h"
#include "ro64/common/math/matrix_builders.h"
#include "ro64/hle/state/state.h"
#include "ro64/render/application.h"
#include "tests/render/application_fixture.h"

namespace {

using RO64::DrawCallEntry;
using RO64::FixedRect;
using RO64::Projection;

constexpr uint32_t DepthAddress = 0x200000;
constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t NoDither = 3u << 6 | 3u << 4;
constexpr uint32_t OpaqueOneCycle = 1u << 22;
// (0 - 0) × 0 + primitive, in both cycles, colour and alpha.
constexpr uint32_t PrimCombinerL = 15u << 20 | 31u << 15 | 7u << 12 | 7u << 9 | 15u << 5 | 31u;
constexpr uint32_t PrimCombinerH = 15u << 28 | 15u << 24 | 7u << 21 | 7u << 18 | 3u << 15 | 7u << 12 | 3u << 9 |
                                   3u << 6 | 7u << 3 | 3u;
constexpr uint32_t QuadWidth = 40;
constexpr int Workloads = 5;

FixedRect pixels(int32_t left, int32_t top, int32_t right, int32_t bottom) {
    return FixedRect(left * 4, top * 4, right * 4, bottom * 4);
}

// The quad's left edge on screen in game frame n.
int32_t leftEdge(int n) { return 60 + 20 * n; }

class InterpolatedFramesTest : public render_test::ApplicationTest {
protected:
    // Game frame n: a dark clear, then the quad in the primitive colour through an
    // orthographic projection, its world matrix moving it right.
    void writeWorkload(RO64::Application& app, int n) {
        RO64::Workload& w = app.workloadQueue->writeWorkload();
        w.reset();
        w.id = uint64_t(n + 1);
        w.presentId = app.state->presentCounter;
        w.viSize = {320, 240};
        w.gameRefreshRate = 30;
        w.addFramebufferPair(FramebufferAddress, 0, 2, 320, DepthAddress);
        RO64::FramebufferPair& pair = w.currentFramebufferPair();
        pair.drawnBounds = pixels(0, 0, 320, 240);
        pair.depthWrite = true;
        RO64::DrawData& data = w.drawData;

        pair.addProjection(0, Projection::Rectangle);
        DrawCallEntry clear;
        clear.call.callIndex = w.drawCallCount++;
        clear.call.otherMode = uint64_t(FillCycle) << 32;
        clear.call.rect = pixels(0, 0, 320, 240);
        clear.call.scissorRect = pixels(0, 0, 320, 240);
        clear.call.fillColor = 0x08430843;  // a dark blue in RGBA 5551, twice
        clear.description.omH = FillCycle;
        data.rdpParams.emplace_back();
        data.renderParams.push_back(clear.description);
        pair.addDrawCall(clear);

        // View-projection transform 1: x from -160 to 160 and y from -120 to 120 fill the
        // viewport.
        const RO64::float4x4 projection = {{1.0f / 160, 0, 0, 0}, {0, 1.0f / 120, 0, 0}, {0, 0, 0.5f, 0}, {0, 0, 0, 1}};
        data.viewTransforms.push_back(RO64::identityMatrix4());
        data.projTransforms.push_back(projection);
        data.viewProjTransforms.push_back(projection);
        data.viewProjTransformGroupIndices.push_back(0);
        RO64::RSPViewport viewport;
        viewport.scale = RO64::float3(160, 120, 511);
        viewport.translate = RO64::float3(160, 120, 511);
        data.viewports.push_back(viewport);
        data.viewportOrigins.push_back(0x800);
        data.viewportClipRatios.insert(data.viewportClipRatios.end(), {1, 1, uint16_t(-1), uint16_t(-1)});
        // World transform 1 puts the quad's left edge at leftEdge(n).
        data.worldTransforms.push_back(RO64::matrixTranslation({float(leftEdge(n) - 160), 0, 0}));
        data.worldTransformGroupIndices.push_back(0);
        data.worldTransformSegmentedAddresses.push_back(0);
        data.worldTransformPhysicalAddresses.push_back(0);
        data.worldTransformVertexIndices.push_back(0);
        const float corners[4][2] = {{0, -20}, {float(QuadWidth), -20}, {0, 20}, {float(QuadWidth), 20}};
        for (const auto& corner : corners) {
            data.positions.insert(data.positions.end(), {corner[0], corner[1], 0.0f});
            data.positionDeltas.insert(data.positionDeltas.end(), {0.0f, 0.0f, 0.0f});
            data.texcoords.insert(data.texcoords.end(), {0.0f, 0.0f});
            data.texcoordDeltas.insert(data.texcoordDeltas.end(), {0.0f, 0.0f});
            data.normalColors.insert(data.normalColors.end(), {255, 255, 255, 255});
            data.viewProjIndices.push_back(1);
            data.worldIndices.push_back(1);
            data.fogIndices.push_back(0);
            data.lightIndices.push_back(0);
            data.lightCounts.push_back(0);
            data.lookAtIndices.push_back(0);
        }
        data.faceIndices.insert(data.faceIndices.end(), {0, 1, 2, 2, 1, 3});

        pair.addProjection(1, Projection::Orthographic);
        DrawCallEntry quad;
        quad.call.callIndex = w.drawCallCount++;
        quad.call.triangleCount = 2;
        quad.call.minTransformIndex = 1;
        quad.call.maxTransformIndex = 1;
        quad.call.otherMode = uint64_t(NoDither) << 32 | OpaqueOneCycle;
        quad.call.scissorRect = pixels(0, 0, 320, 240);
        quad.description = {PrimCombinerL, PrimCombinerH, OpaqueOneCycle, NoDither, 0};
        quad.transformedIndexStart = 0;
        RO64::RDPParams rdp;
        rdp.primColor = {1.0f, 0.8f, 0.2f, 1.0f};
        data.rdpParams.push_back(rdp);
        data.renderParams.push_back(quad.description);
        pair.addDrawCall(quad);

        // What the full sync does: the draw data and the transforms on the GPU.
        w.storeDrawDataSizes();
        RO64::RenderWorker* worker = app.framebufferGraphicsWorker.get();
        RO64::BufferUploader* uploader = app.drawDataUploaders[0].get();
        ASSERT_TRUE(w.uploadDrawData(worker, uploader));
        uploader->waitForIdle();
        std::vector<RO64::BufferUploader::Upload> transforms(2);
        const std::vector<RO64::float4x4>* arrays[2] = {&data.viewProjTransforms, &data.worldTransforms};
        const RO64::DrawRange ranges[2] = {RO64::DrawRange::ViewProjTransforms, RO64::DrawRange::WorldTransforms};
        for (int i = 0; i < 2; ++i) {
            transforms[i].data = arrays[i]->data();
            transforms[i].end = arrays[i]->size();
            transforms[i].stride = sizeof(RO64::float4x4);
            transforms[i].bufferFlags = rhi::RenderBufferFlag::STORAGE;
            transforms[i].target = &w.drawBuffers[uint32_t(ranges[i])];
        }
        RO64::BufferUploader* transformUploader = app.drawDataUploaders[1].get();
        ASSERT_TRUE(transformUploader->submit(worker, transforms));
        ASSERT_TRUE(w.requestBufferSizes(app.device.get()));
        worker->commandList->begin();
        for (RO64::BufferUploader* u : {uploader, transformUploader}) {
            u->recordBarriersBeforeCopies(worker);
            u->recordCopies(worker);
            u->recordBarriersAfterCopies(worker);
        }
        transformUploader->waitForIdle();
        worker->commandList->end();
        worker->execute();
        worker->wait();
        app.workloadQueue->advanceWriteCursor();
        app.state->workloadCounter = w.id;
    }

    // The first column of row 120 in the quad's colour, if any.
    static std::optional<uint32_t> quadLeftEdge(const rhi_test::OffscreenSwapChain::PresentRecord& record) {
        for (uint32_t x = 0; x < record.width; ++x) {
            const uint32_t pixel = record.pixel(x, 120);
            const int r = int(pixel >> 16 & 0xFF), g = int(pixel >> 8 & 0xFF), b = int(pixel & 0xFF);
            if (std::abs(r - 255) <= 8 && std::abs(g - 204) <= 8 && std::abs(b - 51) <= 8) {
                return x;
            }
        }
        return std::nullopt;
    }
};

// A clock that stands still, so that no in-between frame is ever late and dropped.
class StillClock : public RO64::WorkloadClock {
public:
    int64_t nowMicroseconds() override { return 1000000; }
};

TEST_F(InterpolatedFramesTest, EachWorkloadIsShownTwiceWithTheQuadHalfwayBetween) {
    RO64::Application::Seams seams = offscreenSeams(320, 240);
    StillClock clock;
    seams.workloadClock = &clock;
    auto app = makeApplication(std::move(seams));
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), RO64::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(offscreen, nullptr);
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

    // Presents made so far after each game frame.
    std::vector<size_t> presentsAfter;
    for (int n = 0; n < Workloads; ++n) {
        writeWorkload(*app, n);
        app->state->updateScreen(app->hostBindings.readVIRegisters(), true);
        app->presentQueue->waitForPresented(app->state->presentCounter);
        app->presentQueue->waitForIdle();
        presentsAfter.push_back(offscreen->presentCount());
    }
    const std::vector<rhi_test::OffscreenSwapChain::PresentRecord> records = offscreen->records();
    // The first game frame marks the framebuffer displayed; every later one is interpolated,
    // and from the third on its transform has moved for two frames, steadily enough to blend.
    for (int n = 2; n < Workloads; ++n) {
        ASSERT_EQ(presentsAfter[size_t(n)] - presentsAfter[size_t(n - 1)], 2u) << "game frame " << n;
        const std::optional<uint32_t> between = quadLeftEdge(records[presentsAfter[size_t(n - 1)]]);
        const std::optional<uint32_t> edge = quadLeftEdge(records[presentsAfter[size_t(n)] - 1]);
        ASSERT_TRUE(between && edge) << "game frame " << n;
        EXPECT_NEAR(int(*between), (leftEdge(n - 1) + leftEdge(n)) / 2, 1) << "game frame " << n;
        EXPECT_NEAR(int(*edge), leftEdge(n), 1) << "game frame " << n;
    }
    app->end();
}

} // namespace
