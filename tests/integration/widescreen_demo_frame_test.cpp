// A captured demo frame rewritten for widescreen and drawn by the display-list interpreter on
// the CPU: the rewritten words do what the rewrite meant them to. The game hooks run over the
// frame's guest memory as the game calls them, so they read the demo's own objects and
// sprite records.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_hook_state.h"
#include "integration/src/widescreen_hooks.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_settings.h"
#include "tests/hle/state_fixture.h"
#include "tests/support/demo_files.h"
#include "tests/support/frame_capture.h"

namespace {

using namespace RO64;

constexpr uint32_t kCameraX = 0x8015D470u;
constexpr uint32_t kWritePointer = 0x800C4338u;
constexpr uint32_t kQuads = 7; // floor (3), banner, hoop, player, ball
constexpr uint32_t kSprites = 12;
constexpr uint16_t kLeftSide = 0;
constexpr uint16_t kRightSide = 0x400;

// From demo/src: the sprite objects are drawn by the routine at 0x8005FFAC; records 0 to 9
// belong to the screen-space HUD, 10 and 11 to the tally drawn in the world. Each record
// is 32 bytes. Box corners in hud_draw's call order (the bounce counter's x follows the
// bounces: -1), and the sizes of the kinds that each may take.
constexpr uint32_t kObjectDrawSite = 0x8005FFACu;
constexpr uint32_t kRecordSize = 32;
constexpr uint32_t kHudRecords = 10;
struct SpriteBox {
    int left, top;
    int sizes[2];
};
constexpr SpriteBox kBoxes[kSprites] = {
    {8, 8, {6, 8}},    {16, 8, {6, 8}},   {24, 8, {6, 8}},   {32, 8, {6, 8}},
    {260, 8, {6, 10}}, {270, 8, {6, 10}}, {280, 8, {6, 10}}, {290, 8, {6, 10}},
    {300, 8, {6, 10}}, {310, 8, {6, 10}}, {-1, 226, {4, 4}}, {156, 226, {4, 6}},
};

uint32_t load32(const std::vector<uint8_t>& rdram, uint32_t address) {
    uint32_t w;
    std::memcpy(&w, rdram.data() + (address & 0x1FFFFFFFu), 4);
    return w;
}
void store32(std::vector<uint8_t>& rdram, uint32_t address, uint32_t w) {
    std::memcpy(rdram.data() + (address & 0x1FFFFFFFu), &w, 4);
}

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

    static void SetUpTestSuite() {
        std::string error;
        capture_ = test_support::read_frame_capture(test_support::demo_capture_path(1), error);
        auto symbols = test_support::read_symbol_addresses(test_support::demo_symbols_path(), error);
        if (symbols) symbols_ = std::move(*symbols);
        error_ = error;
    }
    static void TearDownTestSuite() { capture_.reset(); }

    // The captured frame's guest memory, with the frame recorded by the game hooks as the
    // game calls them: the frame begins at the list's start, the floor hook reads the camera
    // x (written here first), then the two sprite objects draw their sprites, each through
    // the dispatcher with its record in a0 and the write pointer around the sprite's own
    // commands (its colour and its texture rectangle). Returns the rectangles' addresses.
    std::vector<uint32_t> recordHookedFrame(int32_t camera_x) {
        const test_support::FrameCapture& c = *capture_;
        std::memcpy(rdram.data(), c.rdram.data(), c.rdram.size());
        const uint32_t list = c.task.words[12] & 0x3FFFFFFu;
        std::vector<uint32_t> rectangles;
        for (uint32_t at = list; at < list + c.task.words[13]; at += 8)
            if (load32(rdram, at) >> 24 == 0xE4) rectangles.push_back(at);
        EXPECT_EQ(rectangles.size(), kSprites);
        if (rectangles.size() != kSprites) return {};

        widescreen_hook_state() = WidescreenHookState{};
        begin_widescreen_frame(0x807FF000u); // a list no case draws: taking it drops every
        take_widescreen_frame(0x7FF000u);    // frame that an earlier case left
        set_widescreen_ratio(16.0 / 9.0);
        set_widescreen_enabled(true);
        recomp_context ctx{};
        store32(rdram, kWritePointer, 0x80000000u | list);
        store32(rdram, kCameraX, uint32_t(camera_x));
        kestrune_ws_frame_begin(rdram.data(), &ctx);
        kestrune_ws_floor(rdram.data(), &ctx);
        for (uint32_t i = 0; i < kSprites; i++) {
            if (i == 0) {
                EXPECT_TRUE(kestrune_ws_object(rdram.data(), symbols_["demo_hud"], kObjectDrawSite));
            }
            if (i == kHudRecords) {
                EXPECT_FALSE(kestrune_ws_object(rdram.data(), symbols_["demo_tally"], kObjectDrawSite));
            }
            kestrune_ws_caller(0x80001000u + 8 * i);
            ctx.r4 = gpr(int64_t(int32_t(symbols_["demo_hud_sprites"] + kRecordSize * i)));
            store32(rdram, kWritePointer, 0x80000000u | (rectangles[i] - 8));
            kestrune_ws_sprite_begin(rdram.data(), &ctx);
            store32(rdram, kWritePointer, 0x80000000u | (rectangles[i] + 24));
            kestrune_ws_sprite_end(rdram.data(), &ctx);
        }
        store32(rdram, kWritePointer, load32(c.rdram, kWritePointer));
        return rectangles;
    }

    // The interpreter over the list at `drawn` (the game's or the rewritten one).
    Workload& draw(uint32_t drawn) {
        const test_support::FrameCapture& c = *capture_;
        state.rsp->reset();
        interpreter.loadUCodeGBI(c.task.words[4] & 0x3FFFFFFu, c.task.words[6] & 0x3FFFFFFu, true);
        interpreter.processRSPList(drawn, reinterpret_cast<DisplayList*>(rdram.data() + drawn));
        state.flushDrawCall();
        return handOver.writtenWorkloadIds.empty() ? workloadQueue.writeWorkload()
                                                   : workloadQueue.workloads[workloadQueue.lastWrittenIndex()];
    }

    void SetUp() override {
        ASSERT_TRUE(capture_) << error_ << " (run the first-start build test first)";
        for (const char* name : {"demo_hud", "demo_tally", "demo_hud_sprites"})
            ASSERT_TRUE(symbols_.count(name)) << name;
    }

    static std::optional<test_support::FrameCapture> capture_;
    static std::map<std::string, uint32_t> symbols_;
    static std::string error_;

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
std::optional<test_support::FrameCapture> WidescreenDemoFrame::capture_;
std::map<std::string, uint32_t> WidescreenDemoFrame::symbols_;
std::string WidescreenDemoFrame::error_;

TEST_F(WidescreenDemoFrame, ClearsReachBothSidesAndEveryQuadAndSpriteIsDrawn) {
    Workload& w = drawRewritten(*capture_);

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
    uint32_t triangles = 0, rectangles = 0;
    for (uint32_t p = 1; p < frame.projectionCount; p++) {
        const bool sprites = frame.projections[p].type == Projection::Rectangle;
        for (uint32_t i = 0; i < frame.projections[p].drawCallCount; i++) {
            if (sprites) rectangles++;
            else triangles += frame.projections[p].drawCalls[i].call.triangleCount;
        }
    }
    EXPECT_EQ(triangles, 2 * kQuads);
    EXPECT_EQ(rectangles, kSprites);
}

// The hooks read the demo's objects and sprite records: the HUD's object is marked screen
// space and the tally's not; each call's extent is the box that hud_draw laid out, and its
// list range holds its rectangle.
TEST_F(WidescreenDemoFrame, TheSpriteHooksReadTheDemosSpriteRecords) {
    const std::vector<uint32_t> rectangles = recordHookedFrame(int32_t(load32(capture_->rdram, kCameraX)));
    ASSERT_EQ(rectangles.size(), kSprites);
    const WidescreenFrame frame = take_widescreen_frame(capture_->task.words[12] & 0x7FFFFFu);
    EXPECT_TRUE(frame.floorSeen);
    ASSERT_EQ(frame.spriteCalls.size(), kSprites);
    for (uint32_t i = 0; i < kSprites; i++) {
        SCOPED_TRACE(testing::Message() << "sprite " << i);
        const SpriteCall& call = frame.spriteCalls[i];
        const SpriteBox& box = kBoxes[i];
        const int size = call.right - call.left + 1;
        EXPECT_TRUE(size == box.sizes[0] || size == box.sizes[1]) << size;
        if (box.left >= 0) {
            EXPECT_EQ(call.left, box.left);
        }
        EXPECT_EQ(call.top, box.top);
        EXPECT_EQ(call.bottom, box.top + size - 1);
        EXPECT_EQ(call.flags, 0u);
        EXPECT_EQ(call.shift, 0) << "every box lies on the 4:3 screen";
        EXPECT_EQ(call.screenSpace, i < kHudRecords);
        EXPECT_EQ(call.object, symbols_[i < kHudRecords ? "demo_hud" : "demo_tally"]);
        EXPECT_LE(call.listBegin & 0x7FFFFFu, rectangles[i]);
        EXPECT_GE(call.listEnd & 0x7FFFFFu, rectangles[i] + 24);
        // The rectangle the game drew covers the box the hook read (10.2, right exclusive).
        const uint32_t w0 = load32(rdram, rectangles[i]), w1 = load32(rdram, rectangles[i] + 4);
        EXPECT_EQ(int((w1 >> 12) & 0xFFF), call.left * 4);
        EXPECT_EQ(int(w1 & 0xFFF), call.top * 4);
        EXPECT_EQ(int((w0 >> 12) & 0xFFF), (call.right + 1) * 4);
        EXPECT_EQ(int(w0 & 0xFFF), (call.bottom + 1) * 4);
    }
}

// The rewrite's sprite rule over the demo's list: with the camera far enough out for a
// clamp, the tally's rectangles (world space) move by it and the HUD's (screen space) stay
// where the game put them; without a clamp every rectangle is the game's own.
TEST_F(WidescreenDemoFrame, TheSpriteRuleMovesTheWorldSpritesAndKeepsTheHud) {
    const struct {
        int32_t cameraX;
        int32_t clamp;
    } cases[] = {{0, 0}, {283, 1}, {400, 64}, {-400, -64}};
    for (const auto& k : cases) {
        SCOPED_TRACE(testing::Message() << "camera x " << k.cameraX);
        const std::vector<uint32_t> rectangles = recordHookedFrame(k.cameraX);
        ASSERT_EQ(rectangles.size(), kSprites);
        const uint32_t list = capture_->task.words[12] & 0x3FFFFFFu;
        ASSERT_EQ(rewrite_widescreen_frame(rdram.data(), list), kWidescreenListAddress);

        // The rewritten list's rectangles in order: the game's commands, or the extended
        // rectangle {0x64000002, 0x04004000} with both corners' x in its next word's halves.
        std::vector<uint32_t> found;
        for (uint32_t at = kWidescreenListAddress; load32(rdram, at) != 0xB8000000u; at += 8) {
            const uint32_t w0 = load32(rdram, at);
            if (w0 >> 24 == 0xE4 || w0 == 0x64000002u) found.push_back(at);
            ASSERT_LT(at, kWidescreenListEnd);
        }
        ASSERT_EQ(found.size(), kSprites);
        for (uint32_t i = 0; i < kSprites; i++) {
            SCOPED_TRACE(testing::Message() << "sprite " << i);
            const uint32_t g0 = load32(rdram, rectangles[i]), g1 = load32(rdram, rectangles[i] + 4);
            const uint32_t at = found[i];
            const int32_t moved = i < kHudRecords ? 0 : k.clamp;
            if (moved == 0) {
                for (uint32_t b = 0; b < 24; b += 4) EXPECT_EQ(load32(rdram, at + b), load32(rdram, rectangles[i] + b));
                continue;
            }
            EXPECT_EQ(load32(rdram, at), 0x64000002u);
            EXPECT_EQ(load32(rdram, at + 4), 0x04004000u);
            EXPECT_EQ(load32(rdram, at + 8), (((g1 >> 12) & 0xFFF) + moved * 4) << 16 | (g1 & 0xFFF));
            EXPECT_EQ(load32(rdram, at + 12), (((g0 >> 12) & 0xFFF) + moved * 4) << 16 | (g0 & 0xFFF));
            EXPECT_EQ(load32(rdram, at + 16), load32(rdram, rectangles[i] + 12)) << "s and t";
            EXPECT_EQ(load32(rdram, at + 20), load32(rdram, rectangles[i] + 20)) << "steps";
        }

        // Drawn: each sprite's rectangle where the game drew it, moved by the clamp for the
        // tally.
        Workload& w = draw(kWidescreenListAddress);
        ASSERT_EQ(w.framebufferPairCount, 2u);
        const FramebufferPair& frame = w.framebufferPairs[1];
        ASSERT_EQ(frame.projectionCount, 3u);
        const Projection& sprites = frame.projections[2];
        ASSERT_EQ(sprites.drawCallCount, kSprites);
        for (uint32_t i = 0; i < kSprites; i++) {
            SCOPED_TRACE(testing::Message() << "sprite " << i);
            const uint32_t g0 = load32(rdram, rectangles[i]), g1 = load32(rdram, rectangles[i] + 4);
            const int32_t moved = i < kHudRecords ? 0 : k.clamp;
            const FixedRect& rect = sprites.drawCalls[i].call.rect;
            EXPECT_EQ(rect.ulx, int32_t((g1 >> 12) & 0xFFF) + moved * 4);
            EXPECT_EQ(rect.lrx, int32_t((g0 >> 12) & 0xFFF) + moved * 4);
            EXPECT_EQ(rect.uly, int32_t(g1 & 0xFFF));
            EXPECT_EQ(rect.lry, int32_t(g0 & 0xFFF));
        }
    }
}

} // namespace
