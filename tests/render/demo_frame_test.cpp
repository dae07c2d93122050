// The demo's captured frames, display list to pixels: the real interpreter and State, the
// workload thread and the framebuffer renderer, the present thread and an offscreen swap chain,
// on lavapipe with the validation layer.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>

#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/application.h"
#include "tests/render/application_fixture.h"
#include "tests/support/demo_files.h"
#include "tests/support/frame_capture.h"

namespace {

using RO64::SetupResult;

class DemoFrameTest : public render_test::ApplicationTest, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(DemoFrameTest, CapturedFrameIsDrawnAndShown) {
    const uint32_t scale = GetParam();
    std::string error;
    const auto capture = test_support::read_frame_capture(test_support::demo_capture_path(1), error);
    ASSERT_TRUE(capture) << error << " (run the first-start build test first)";
    std::memcpy(rdram.base(), capture->rdram.data(), capture->rdram.size());

    auto app = makeApplication(offscreenSeams(320 * scale, 240 * scale));
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), SetupResult::Success);
    testing::internal::GetCapturedStdout();

    // A first retrace sizes the swap chain before the frame is drawn.
    showPicture(0x300000);
    app->updateScreen();
    app->presentQueue->waitForPresented(app->state->presentCounter);

    const uint32_t list = capture->task.words[12] & 0x3FFFFFFu;
    app->state->rsp->reset();
    app->interpreter->loadUCodeGBI(capture->task.words[4] & 0x3FFFFFFu, capture->task.words[6] & 0x3FFFFFFu, true);
    app->processDisplayLists(rdram.base(), list, 0, true);
    const RO64::Workload& workload = app->workloadQueue->workloads[app->workloadQueue->lastWrittenIndex()];
    ASSERT_GT(workload.framebufferPairCount, 0u);
    // The VI shows the frame's last colour image.
    const uint32_t color = workload.framebufferPairs[workload.framebufferPairCount - 1].colorAddress;
    app->workloadQueue->waitForProcessed(app->state->workloadCounter);
    showPicture(color);
    app->updateScreen();
    app->presentQueue->waitForPresented(app->state->presentCounter);
    app->presentQueue->waitForIdle();
    ASSERT_TRUE(offscreen->waitForPresents(2));
    const auto record = offscreen->records().back();
    const auto shown = [&](uint32_t x, uint32_t y) {
        return record.pixel(x * scale + scale / 2, y * scale + scale / 2) & 0xFFFFFF;
    };

    // The clear colour where nothing is drawn over it.
    const uint32_t background = shown(40, 100);
    for (const auto& [channel, expected] : {std::pair{16, 16u}, std::pair{8, 16u}, std::pair{0, 24u}}) {
        EXPECT_LE(std::abs(int(background >> channel & 0xFF) - int(expected)), 2)
            << "clear colour " << std::hex << background;
    }
    // The floor's rows are textured: several distinct colours, none of them the clear colour.
    std::set<uint32_t> floor;
    for (uint32_t y : {216u, 222u}) {
        for (uint32_t x = 0; x < 320; x += 8) {
            floor.insert(shown(x, y));
        }
    }
    EXPECT_GE(floor.size(), 3u);
    EXPECT_EQ(floor.count(background), 0u);
    app->end();
}

INSTANTIATE_TEST_SUITE_P(Scales, DemoFrameTest, ::testing::Values(1u, 3u));

} // namespace
