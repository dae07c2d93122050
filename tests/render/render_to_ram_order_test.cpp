// The demo's captured tasks rendered into guest memory two ways: each frame's last run ending
// inside the full sync, and left on the GPU while the display-list thread goes on. Where the
// game's next task starts (after the DP event), guest memory holds the same bytes either way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"
#include "ro64/render/application.h"
#include "tests/render/application_fixture.h"
#include "tests/support/demo_files.h"
#include "tests/support/frame_capture.h"

namespace {

class RenderToRAMOrderTest : public render_test::ApplicationTest {
protected:
    // Guest memory as the next task finds it, after each of the captured tasks in turn.
    std::vector<std::vector<uint8_t>> memoryAfterEachTask(bool leaveRunsInFlight) {
        std::vector<std::vector<uint8_t>> memory;
        auto app = makeApplication(offscreenSeams(320, 240));
        testing::internal::CaptureStdout();
        EXPECT_EQ(app->setup(), RO64::SetupResult::Success);
        testing::internal::GetCapturedStdout();
        if (!leaveRunsInFlight) {
            // Without a watcher every run ends inside the full sync.
            app->sharedState->renderToRAMWatcher.reset();
        }
        for (uint32_t task = 1; task <= 2; task++) {
            std::string error;
            const auto capture = test_support::read_frame_capture(test_support::demo_capture_path(task), error);
            EXPECT_TRUE(capture) << error;
            if (!capture) {
                break;
            }
            std::memcpy(rdram.base(), capture->rdram.data(), capture->rdram.size());
            app->state->rsp->reset();
            app->interpreter->loadUCodeGBI(capture->task.words[4] & 0x3FFFFFFu, capture->task.words[6] & 0x3FFFFFFu,
                                           true);
            app->processDisplayLists(rdram.base(), capture->task.words[12] & 0x3FFFFFFu, 0, true);
            EXPECT_EQ(app->state->renderToRAMInFlight(), leaveRunsInFlight) << "task " << task;
            // What the next task does first.
            app->state->finishRenderToRAM(true);
            memory.emplace_back(rdram.base(), rdram.base() + test_support::kCaptureRdramSize);
        }
        app->end();
        return memory;
    }
};

TEST_F(RenderToRAMOrderTest, GuestMemoryAtTheNextTaskIsTheSameAsWhenEveryRunEndsInTheFullSync) {
    const std::vector<std::vector<uint8_t>> ended = memoryAfterEachTask(false);
    const std::vector<std::vector<uint8_t>> inFlight = memoryAfterEachTask(true);
    ASSERT_EQ(ended.size(), 2u);
    ASSERT_EQ(inFlight.size(), ended.size());
    for (size_t task = 0; task < ended.size(); task++) {
        // The 16-bit pixels, in guest order, over all of the game's memory.
        size_t differing = 0;
        size_t first = 0;
        for (size_t i = 0; i + 1 < ended[task].size(); i += 2) {
            if (std::memcmp(&ended[task][i], &inFlight[task][i], 2) != 0 && differing++ == 0) {
                first = i;
            }
        }
        EXPECT_EQ(differing, 0u) << "task " << task + 1 << ", first at 0x" << std::hex << first;
    }
    // The frames did draw into guest memory: the picture is not what the capture held.
    std::string error;
    const auto capture = test_support::read_frame_capture(test_support::demo_capture_path(2), error);
    ASSERT_TRUE(capture) << error;
    EXPECT_NE(inFlight[1], capture->rdram);
}

} // namespace
