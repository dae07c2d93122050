// A captured demo frame rewritten for widescreen and drawn by the display-list interpreter on
// the CPU: the rewritten words do what the rewrite meant them to.
#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_settings.h"
#include "tests/hle/state_fixture.h"
#include "tests/support/demo_files.h"
#include "tests/support/frame_capture.h"

namespace {

using namespace RO64;

constexpr uint32_t kCameraX = 0x8015D470u;
constexpr uint32_t kQuads = 19; // floor (3), banner, hoop, player, ball, 12 HUD sprites
constexpr uint16_t kLeftSide = 0;
constexpr uint16_t kRightSide = 0x400;

// The display-list State of the renderer's tests over guest memory that reaches the
// rewritten list's area.
class WidescreenDemoFrame : public ::testing::Test {
protected:
    WidescreenDemoFrame() {
        workloadQueue.setHandOver(&handOver);
        presentQueue.setHandOver(&handOver);
        external.interpreter = &interpreter;
        external.workloadQueue = &workloadQueue;
        external.presentQueue = &presentQueue;
        external.emulatorConfig = &emulatorConfig;
        external.enhancementConfig = &enhancementConfig;
        external.userConfig = &userConfig;
        state.attach(external);
        interpreter.setState(&state);
    }
    void TearDown() override { set_widescreen_enabled(false); }

    // The task's list, rewritten as a floor frame, through the interpreter.
    Workload& drawRewritten(const test_support::FrameCapture& c) {
        std::memcpy(rdram.data(), c.rdram.data(), c.rdram.size());
        const uint32_t list = c.task.words[12] & 0x3FFFFFFu;
        int32_t camera_x;
        std::memcpy(&camera_x, rdram.data() + (kCameraX & 0x7FFFFFu), 4);
        set_widescreen_ratio(16.0 / 9.0);
        set_widescreen_enabled(true);
        begin_widescreen_frame(0x80000000u | list);
        note_widescreen_floor(camera_x);
        const uint32_t drawn = rewrite_widescreen_frame(rdram.data(), list);
        EXPECT_EQ(drawn, kWidescreenListAddress);

        state.rsp->reset();
        interpreter.loadUCodeGBI(c.task.words[4] & 0x3FFFFFFu, c.task.words[6] & 0x3FFFFFFu, true);
        interpreter.processRSPList(drawn, reinterpret_cast<DisplayList*>(rdram.data() + drawn));
        state.flushDrawCall();
        return handOver.writtenWorkloadIds.empty() ? workloadQueue.writeWorkload()
                                                   : workloadQueue.workloads[workloadQueue.lastWrittenIndex()];
    }

    std::vector<uint8_t> rdram = std::vector<uint8_t>(kWidescreenListEnd + 16, 0);
    uint32_t miInterrupts = 0;
    hle_test::RecordingHandOver handOver;
    WorkloadQueue workloadQueue;
    PresentQueue presentQueue;
    EmulatorConfiguration emulatorConfig;
    EnhancementConfiguration enhancementConfig;
    UserConfiguration userConfig;
    Interpreter interpreter;
    StateExternal external;
    State state{rdram.data(), rdram.size(), &miInterrupts, [] {}};
};

TEST_F(WidescreenDemoFrame, ClearsReachBothSidesAndEveryQuadIsDrawn) {
    std::string error;
    const std::optional<test_support::FrameCapture> capture =
        test_support::read_frame_capture(test_support::demo_capture_path(1), error);
    ASSERT_TRUE(capture) << error << " (run the first-start build test first)";
    Workload& w = drawRewritten(*capture);

    // The list's full sync handed the frame over and turned the extended commands off again
    // until the next frame enables them.
    EXPECT_EQ(handOver.writtenWorkloadIds.size(), 1u);
    EXPECT_EQ(interpreter.extendedOpcode, 0);
    ASSERT_EQ(w.framebufferPairCount, 2u) << "the depth clear's pair and the frame's";
    for (uint32_t p = 0; p < 2; p++) {
        SCOPED_TRACE(p);
        const FramebufferPair& pair = w.framebufferPairs[p];
        ASSERT_GE(pair.projectionCount, 1u);
        ASSERT_EQ(pair.projections[0].type, Projection::Rectangle);
        ASSERT_EQ(pair.projections[0].drawCallCount, 1u);
        const DrawCall& clear = pair.projections[0].drawCalls[0].call;
        EXPECT_EQ(clear.rectLeftOrigin, kLeftSide);
        EXPECT_EQ(clear.rectRightOrigin, kRightSide);
        EXPECT_EQ(clear.rectScaleMode, 2);
    }
    const FramebufferPair& frame = w.framebufferPairs[1];
    uint32_t triangles = 0;
    for (uint32_t p = 1; p < frame.projectionCount; p++)
        for (uint32_t i = 0; i < frame.projections[p].drawCallCount; i++)
            triangles += frame.projections[p].drawCalls[i].call.triangleCount;
    EXPECT_EQ(triangles, 2 * kQuads);
}

} // namespace
