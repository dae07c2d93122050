// The demo's captured graphics tasks through the renderer context's call sequence, on the CPU:
// what the State records is checked against what the demo's sources draw (demo/src), never
// against the interpreter's own output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/workload/projection.h"
#include "tests/hle/graphics_task.h"
#include "tests/hle/state_fixture.h"
#include "ro64/hle/gbi/gbi_database.h"
#include "tests/support/demo_files.h"
#include "tests/support/demo_microcode.h"
#include "tests/support/frame_capture.h"

namespace {

using namespace RO64;
using test_support::FrameCapture;

// Asks at compile time whether a State can do a full sync, so that the test depending on it can
// skip itself instead of failing to build.
template <typename S> concept HasFullSync = requires(S& s) { s.fullSync(); };

// From demo/src and demo/include.
constexpr uint32_t DepthImage = 0x380000;
// The demo draws into one of the two in turn, so a captured frame may use either.
constexpr uint32_t Framebuffers[2] = {0x300000, 0x340000};
// A fill word covers two 16-bit pixels, here 0xFFFC twice.
constexpr uint32_t DepthClear = 0xFFFCFFFC;
// The flags are halfwords, so flag n lies at this address plus 2 * n; the rooftop flag is at
// 0x800A6EC2.
constexpr uint32_t CheatFlags = 0x800A6EB4;
constexpr uint32_t RooftopCheat = 7;
constexpr uint32_t WritePointer = 0x800C4338;
constexpr uint32_t CameraX = 0x8015D470;
constexpr uint32_t FloorAsset = 0x200000;
constexpr uint32_t BallAsset = 0x200800;
constexpr uint32_t TextureBytes = 32 * 32 * 2;
constexpr int DepthFloor = -512;
constexpr uint32_t Quads = 7;  // floor (3), banner, hoop, player, ball

// The HUD's sprites in hud_draw's call order: the corner of each box; the kind (size and
// colour) follows a bit of the score, the seconds or the frame count.
struct HudSprite {
    int left, top;  // left -1: the bounce counter, whose place follows the bounces
    const char* counter;
    uint32_t bit;
    // Indexes into KindSize and KindColor. A `bit` of 0 never matches, so such a sprite takes
    // kindClear whatever the counter holds.
    int kindSet, kindClear;
};
// The order matters: entry i is compared with draw call i. A score of 5, for example, has bits 1
// and 4, so the first and third sprites take kind 1 and the second and fourth kind 0.
constexpr HudSprite HudSprites[12] = {
    {8, 8, "demo_score", 1, 1, 0},           {16, 8, "demo_score", 2, 1, 0},
    {24, 8, "demo_score", 4, 1, 0},          {32, 8, "demo_score", 8, 1, 0},
    {260, 8, "demo_seconds", 1, 2, 0},       {270, 8, "demo_seconds", 2, 2, 0},
    {280, 8, "demo_seconds", 4, 2, 0},       {290, 8, "demo_seconds", 8, 2, 0},
    {300, 8, "demo_seconds", 16, 2, 0},      {310, 8, "demo_seconds", 32, 2, 0},
    {-1, 226, "demo_frame_count", 0, 3, 3},  {156, 226, "demo_frame_count", 32, 3, 0},
};
constexpr int KindSize[4] = {6, 8, 10, 4};
// Red is in the top byte and alpha in the lowest.
constexpr uint32_t KindColor[4] = {0xFFFFFFFF, 0xFFD040FF, 0x60FF60FF, 0xFF6060FF};
// TEXEL0 x PRIMITIVE for colour and alpha, as the combine command stores it.
constexpr uint64_t SpriteCombiner = uint64_t(0xFF2FFFFFu) << 32 | 0xFC119623u;

// The projection as the demo stores it, 16.16 truncated: x by 0x10000 / 160, y by
// -(0x10000 / 120), z by -(0x10000 / 1024), then (-1, 1, 0); the model view is the identity.
// The viewport scales and translates by (160, 120, 511 / 1024).
struct Screen {
    double x, y, z;
};
// The divisions in brackets are in integers on purpose, to lose what the demo's matrix loses:
// 0x10000 / 160 is 409, not 409.6, so x = -32 lands at -31.953. In the same way y = 150 lands at
// 149.963. The step for z is exactly 64, so z = -512 gives 0.5 and then 0.7485 after the viewport.
Screen expectedScreen(int x, int y, int z) {
    const double cx = x * (0x10000 / 160) / 65536.0 - 1.0;
    const double cy = y * -(0x10000 / 120) / 65536.0 + 1.0;
    const double cz = z * -(0x10000 / 1024) / 65536.0;
    return {cx * 160.0 + 160.0, -cy * 120.0 + 120.0, cz * (511.0 / 1024.0) + 511.0 / 1024.0};
}

// A vertex's s or t (10.5, 0 or 32 texels) times G_TEXTURE's scale 0xFFFF (0.16).
double expectedTexcoord(int texels) { return double(texels * 32) * 0xFFFF / double(1 << 21); }

// One task per case: without a full sync between them two tasks would share a workload.
class DemoFrames : public hle_test::StateTest, public testing::WithParamInterface<uint32_t> {
protected:
    // Runs once for all the tests and only reads files. A failure is kept in error_ rather than
    // asserted, and SetUp then reports it for each test.
    static void SetUpTestSuite() {
        std::string error;
        for (uint32_t task : {1u, 2u}) {
            // Tasks 1 and 2 end up at indexes 0 and 1, which are the values the tests are run
            // with.
            std::optional<FrameCapture> c = test_support::read_frame_capture(test_support::demo_capture_path(task), error);
            if (!c) {
                error_ = error;
                return;
            }
            captures_.push_back(std::move(*c));
        }
        auto symbols = test_support::read_symbol_addresses(test_support::demo_symbols_path(), error);
        std::ifstream rom(test_support::demo_rom_path(), std::ios::binary);
        rom_.assign(std::istreambuf_iterator<char>(rom), {});
        // The ball's texture ends last, at 0x201000, so a ROM of that length holds the floor's
        // texture too. A ROM that can't be opened leaves an empty vector and fails here as well.
        if (!symbols || rom_.size() < BallAsset + TextureBytes) {
            error_ = symbols ? "cannot read the demo ROM" : error;
            return;
        }
        symbols_ = std::move(*symbols);
    }
    static void TearDownTestSuite() { captures_.clear(); }

    DemoFrames() {
        // Clearing the bits after counting makes each interrupt count once; left set, they would
        // be counted again on the next call.
        checkInterrupts = [this] {
            if (miInterrupts & State::SPInterrupt) spRaised++;
            if (miInterrupts & State::DPInterrupt) dpRaised++;
            miInterrupts = 0;
        };
        state.checkInterrupts = checkInterrupts;
    }

    // A fatal failure here keeps the test body from running, so capture() never indexes a capture
    // that wasn't read.
    void SetUp() override { ASSERT_EQ(error_, "") << "run the first-start build test first"; }

    const FrameCapture& capture() const { return captures_[GetParam()]; }

    // Runs the task on a copy of its guest memory and returns the frame's workload.
    Workload& runTask(const FrameCapture& c) {
        // The captures are shared by all the tests, so the task works on the fixture's memory and
        // leaves the capture as it was read.
        std::memcpy(rdram.data(), c.rdram.data(), rdram.size());
        hle_test::runGraphicsTask(state, interpreter, c.task.words);
        // Without the full sync the last call is still open in the State.
        state.flushDrawCall();
        // If a full sync handed the workload over, it is the last one written; otherwise it is the
        // one still being filled. Either way the reference points into the fixture's queue and
        // lasts as long as the fixture.
        return handOver.writtenWorkloadIds.empty() ? workloadQueue.writeWorkload()
                                                   : workloadQueue.workloads[workloadQueue.lastWrittenIndex()];
    }

    // Guest memory is kept as 32-bit words in host order, so an aligned word can be copied as it
    // is once the address is cut down to an offset within 8 MiB.
    static uint32_t word(const FrameCapture& c, uint32_t address) {
        uint32_t w;
        std::memcpy(&w, c.rdram.data() + (address & 0x7FFFFF), 4);
        return w;
    }
    static uint16_t half(const FrameCapture& c, uint32_t address) {
        uint16_t h;
        // In words of host order the two halves are swapped, so the halfword at offset 2 is found
        // at offset 0 and the other way round.
        std::memcpy(&h, c.rdram.data() + ((address & 0x7FFFFF) ^ 2), 2);
        return h;
    }

    std::function<void()> checkInterrupts;
    int spRaised = 0;
    int dpRaised = 0;
    // Static, because the suite loads them once and gtest makes a new fixture object for each
    // test.
    static std::vector<FrameCapture> captures_;
    static std::map<std::string, uint32_t> symbols_;
    static std::vector<uint8_t> rom_;
    static std::string error_;
};
std::vector<FrameCapture> DemoFrames::captures_;
std::map<std::string, uint32_t> DemoFrames::symbols_;
std::vector<uint8_t> DemoFrames::rom_;
std::string DemoFrames::error_;

TEST_P(DemoFrames, TheDemosMicrocodeIsDetectedFromItsBytes) {
    {
        const FrameCapture& c = capture();
        runTask(c);
        ASSERT_NE(interpreter.currentGBI, nullptr);
        EXPECT_EQ(interpreter.currentGBI->ucode, GBIUCode::F3D);
        EXPECT_FALSE(interpreter.currentGBI->flags.NoN);
        EXPECT_FALSE(interpreter.currentGBI->flags.H);
        // One task must end with exactly one interrupt of each kind.
        EXPECT_EQ(spRaised, 1);
        EXPECT_EQ(dpRaised, 1);
    }
}

TEST_P(DemoFrames, TheDepthClearAndTheFramebufferMakeTheFramesPairs) {
    {
        const FrameCapture& c = capture();
        Workload& w = runTask(c);
        ASSERT_EQ(w.framebufferPairCount, 2u);
        const FramebufferPair& clear = w.framebufferPairs[0];
        const FramebufferPair& frame = w.framebufferPairs[1];
        // The demo clears depth by making the depth image its colour target and filling it, which
        // gives the clear a framebuffer pair of its own.
        EXPECT_EQ(clear.colorAddress, DepthImage);
        // Size code 2 means 16 bits per pixel.
        EXPECT_EQ(clear.colorSiz, 2);
        EXPECT_EQ(clear.colorWidth, 320);
        ASSERT_GE(clear.projectionCount, 1u);
        EXPECT_EQ(clear.projections[0].type, Projection::Rectangle);
        ASSERT_EQ(clear.projections[0].drawCallCount, 1u);
        EXPECT_EQ(clear.projections[0].drawCalls[0].call.fillColor, DepthClear);

        // Which of the two it is depends on the frame that was captured.
        EXPECT_TRUE(frame.colorAddress == Framebuffers[0] || frame.colorAddress == Framebuffers[1])
            << std::hex << frame.colorAddress;
        EXPECT_EQ(frame.colorSiz, 2);
        EXPECT_EQ(frame.colorWidth, 320);
        EXPECT_EQ(frame.depthAddress, DepthImage);
        EXPECT_TRUE(frame.depthRead);
        EXPECT_TRUE(frame.depthWrite);
        // The background: (tint << 1) | 1 twice, the tint lighter with the rooftop cheat.
        const uint32_t tint = half(c, CheatFlags + RooftopCheat * 2) != 0 ? 0x18C7 : 0x0843;
        // 0x0843 becomes 0x1087, and the cheat's 0x18C7 becomes 0x318F; the low bit is the pixel's
        // alpha.
        const uint32_t fill = (tint << 1) | 1;
        ASSERT_EQ(frame.projectionCount, 3u) << "the clear, the quads, the sprites";
        EXPECT_EQ(frame.projections[0].type, Projection::Rectangle);
        ASSERT_EQ(frame.projections[0].drawCallCount, 1u);
        EXPECT_EQ(frame.projections[0].drawCalls[0].call.fillColor, (fill << 16) | fill);

        // Every quad goes through the orthographic projection: two triangles each.
        const Projection& ortho = frame.projections[1];
        EXPECT_EQ(ortho.type, Projection::Orthographic);
        uint32_t triangles = 0;
        // Summed over the calls, because how the quads are split into draw calls is not what is
        // checked here.
        for (uint32_t i = 0; i < ortho.drawCallCount; i++) {
            triangles += ortho.drawCalls[i].call.triangleCount;
        }
        EXPECT_EQ(triangles, 2 * Quads);
        // Seven quads of four vertices are 28 positions of three components, 84 values; the 14
        // triangles take 42 indices.
        EXPECT_EQ(w.drawData.positions.size(), 4 * Quads * 3);
        EXPECT_EQ(w.drawData.faceIndices.size(), 2 * Quads * 3);
        EXPECT_EQ(frame.projections[2].type, Projection::Rectangle);
        // One call for each entry of HudSprites, with nothing merged.
        EXPECT_EQ(frame.projections[2].drawCallCount, 12u);
    }
}

TEST_P(DemoFrames, FloorCornersLandWhereTheMatricesPutThem) {
    // Looking up a missing name with [] would add it with address 0 and read the wrong word, so
    // the name is checked first.
    ASSERT_TRUE(symbols_.count("demo_frame_count"));
    {
        const FrameCapture& c = capture();
        const DrawData& data = runTask(c).drawData;
        ASSERT_EQ(data.screenPositions.size(), 4 * Quads);
        // s and t are given in texels; the trace names the vertex, since the lambda is called
        // twelve times.
        auto expectVertex = [&](size_t v, int x, int y, int z, int s, int t) {
            SCOPED_TRACE(testing::Message() << "vertex " << v << " at (" << x << ", " << y << ")");
            const Screen e = expectedScreen(x, y, z);
            EXPECT_NEAR(data.screenPositions[v].x, e.x, 1e-3);
            EXPECT_NEAR(data.screenPositions[v].y, e.y, 1e-3);
            EXPECT_NEAR(data.screenPositions[v].z, e.z, 1e-3);
            EXPECT_NEAR(data.texcoords[v * 2], expectedTexcoord(s), 1e-3);
            EXPECT_NEAR(data.texcoords[v * 2 + 1], expectedTexcoord(t), 1e-3);
        };
        // The floor's three bands, scrolled by the frame counter: 352 × 30 from x -32 + shift.
        const int shift = int((word(c, symbols_["demo_frame_count"]) >> 1) & 31);
        // A frame count of 37 gives a shift of 18, so the bands run from x = -14 to 338. The shift
        // stays within 0 to 31, and at 352 wide the bands cover the 320 pixels of the screen for
        // each value.
        for (int band = 0; band < 3; band++) {
            const int x = -32 + shift, y = 150 + band * 30;
            // The floor is drawn first, so its vertices are the first twelve, four to a band,
            // going round from the top left corner.
            const size_t v = size_t(band) * 4;
            expectVertex(v, x, y, DepthFloor, 0, 0);
            expectVertex(v + 1, x + 352, y, DepthFloor, 32, 0);
            expectVertex(v + 2, x + 352, y + 30, DepthFloor, 32, 32);
            expectVertex(v + 3, x, y + 30, DepthFloor, 0, 32);
        }
    }
}

TEST_P(DemoFrames, HudSpritesAreTextureRectanglesOfTheirBoxes) {
    for (const HudSprite& sprite : HudSprites) ASSERT_TRUE(symbols_.count(sprite.counter)) << sprite.counter;
    const FrameCapture& c = capture();
    Workload& w = runTask(c);
    ASSERT_EQ(w.framebufferPairCount, 2u);
    const FramebufferPair& frame = w.framebufferPairs[1];
    ASSERT_EQ(frame.projectionCount, 3u);
    const Projection& sprites = frame.projections[2];
    ASSERT_EQ(sprites.type, Projection::Rectangle);
    ASSERT_EQ(sprites.drawCallCount, 12u);
    // Call i belongs to entry i, as both follow the order in which the demo draws.
    for (uint32_t i = 0; i < 12; i++) {
        SCOPED_TRACE(testing::Message() << "sprite " << i);
        const HudSprite& e = HudSprites[i];
        // The counter is read from the captured memory, so the expected kind fits whatever moment
        // was captured.
        const uint32_t counter = word(c, symbols_[e.counter]);
        const int kind = (counter & e.bit) != 0 ? e.kindSet : e.kindClear;
        const int size = KindSize[kind];
        const DrawCall& call = sprites.drawCalls[i].call;
        // Quarter pixels; one cycle leaves the right column and the bottom row out.
        if (e.left >= 0) {
            EXPECT_EQ(call.rect.ulx, e.left * 4);
        }
        EXPECT_EQ(call.rect.uly, e.top * 4);
        // The differences are checked on their own so that the bounce counter, whose left edge is
        // not known, still has its width tested.
        EXPECT_EQ(call.rect.lrx - call.rect.ulx, size * 4);
        EXPECT_EQ(call.rect.lry - call.rect.uly, size * 4);
        // The whole 32-texel texture across the box, times the kind's colour, without depth.
        EXPECT_EQ(call.texRectDsDx, (32 << 10) / size);
        // Both steps have 10 fraction bits, 1024 to a texel. 32 texels over 6 pixels give 5461
        // after truncation, over 8 pixels 4096, over 10 pixels 3276 and over 4 pixels 8192.
        EXPECT_EQ(call.texRectDtDy, (32 << 10) / size);
        EXPECT_EQ(call.colorCombiner, SpriteCombiner);
        // Cycle type 0 is one-cycle mode, on which the size of the box above depends.
        EXPECT_EQ(call.cycleType(), 0u);
        EXPECT_EQ(call.otherModeL() & 0x30, 0u) << "no Z compare or update";
        const uint32_t rgba = KindColor[kind];
        // Each colour byte is scaled so that 255 becomes 1.0.
        EXPECT_FLOAT_EQ(call.primColor.x, float(rgba >> 24) / 255.0f);
        EXPECT_FLOAT_EQ(call.primColor.y, float((rgba >> 16) & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(call.primColor.z, float((rgba >> 8) & 0xFF) / 255.0f);
        EXPECT_FLOAT_EQ(call.primColor.w, float(rgba & 0xFF) / 255.0f);
        EXPECT_EQ(call.textureOn, 1u);
        EXPECT_EQ(call.textureTile, 0u);
    }
}

TEST_P(DemoFrames, TheBlockLoadsBringTheROMsTextures) {
    {
        const FrameCapture& c = capture();
        DrawData& data = runTask(c).drawData;
        ASSERT_EQ(data.loadOperations.size(), 2u) << "the floor's texture, then the ball's";
        // In the order of the loads, since load i is compared with asset i.
        const uint32_t assets[2] = {FloorAsset, BallAsset};
        for (size_t i = 0; i < 2; i++) {
            SCOPED_TRACE(i);
            const LoadOperation& load = data.loadOperations[i];
            EXPECT_EQ(load.type, LoadOperation::Type::Block);
            // Tile 7 is the one the standard texture macros use for loading; drawing then goes
            // through tile 0.
            EXPECT_EQ(load.tileIndex, 7);
            // The last texel's index: 1024 texels of 2 bytes are the 2048 bytes of one texture.
            EXPECT_EQ(load.lrs, 1023);
            // For a block load this field holds the row step, with 11 fraction bits. 256 is 1/8
            // for each 8-byte word, so a new row begins every 64 bytes.
            EXPECT_EQ(load.lrt, 256);
            // TMEM after the load: the asset, each odd row's 32-bit halves swapped.
            state.rdp->replayLoad(load);
            // Both textures are compared from the start of TMEM, so each must be checked before
            // the next load is replayed over it.
            for (uint32_t b = 0; b < TextureBytes; b++) {
                const uint32_t row = b / 64;
                // A row is 32 texels of 2 bytes. Byte 64, the first of row 1, is found at 68, and
                // byte 68 at 64; row 0 stays in place.
                const uint32_t at = (row & 1) ? (b ^ 4u) : b;
                // An assertion, so that a wrong load stops at its first bad byte instead of
                // reporting up to 2048 of them.
                ASSERT_EQ(state.rdp->tmem[at], rom_[assets[i] + b]) << "byte " << b;
            }
        }
    }
}

TEST_P(DemoFrames, ThePinnedWordsHoldTheWritePointerAndTheCamera) {
    ASSERT_TRUE(symbols_.count("demo_player"));
    ASSERT_TRUE(symbols_.count("dl_buf"));
    {
        const FrameCapture& c = capture();
        runTask(c);
        const uint32_t pointer = word(c, WritePointer);
        const uint32_t list = c.task.words[hle_test::TaskData];
        // The list buffers are two of 1024 commands; the task's list lies in one of them.
        EXPECT_EQ(pointer, list + c.task.words[hle_test::TaskData + 1]);
        EXPECT_GE(pointer, symbols_["dl_buf"]);
        // Equality is allowed because a full second buffer leaves the pointer at its very end.
        EXPECT_LE(pointer, symbols_["dl_buf"] + 2 * 1024 * 8);
        // Compared as signed numbers: the camera sits half a screen to the left of the player, so
        // a player at 100 puts it at -60.
        EXPECT_EQ(int32_t(word(c, CameraX)), int32_t(word(c, symbols_["demo_player"])) - 160);
    }
}

TEST_P(DemoFrames, EachTaskCompletesOneWorkload) {
    if constexpr (!HasFullSync<State>) {
        GTEST_SKIP() << "the State hands workloads over at its full sync";
    } else {
        {
        const FrameCapture& c = capture();
            // Counted before the run, so the check is on what this one task adds.
            const size_t before = handOver.writtenWorkloadIds.size();
            runTask(c);
            EXPECT_EQ(handOver.writtenWorkloadIds.size(), before + 1);
        }
    }
}

// The database row of the demo's microcode holds the hashes of the built ROM's segments.
TEST(DemoMicrocodeRow, HoldsTheHashesOfTheBuiltSegments) {
    std::string error;
    const auto microcode =
        test_support::demo_graphics_microcode(test_support::demo_rom_path(), test_support::demo_symbols_path(), error);
    ASSERT_TRUE(microcode) << error;
    const std::string name = "KestruneDemo graphics microcode 1.0";
    // Finds the row by the microcode's name and not by its hash, so a changed hash is reported
    // with its new value instead of as a missing row. It returns true once the name is found, even
    // if a check inside failed, and false only when no row has it.
    auto rowFor = [&](const std::vector<GBISegmentHash>& table, const test_support::MicrocodeSegment& segment) {
        for (const GBISegmentHash& row : table) {
            for (const GBIDescriptor* d : row.candidates) {
                if (d->name == name) {
                    EXPECT_EQ(row.size, segment.size);
                    EXPECT_EQ(row.hash, segment.hash) << std::hex << segment.hash;
                    EXPECT_EQ(d->ucode, GBIUCode::F3D);
                    EXPECT_FALSE(d->flags.LX || d->flags.NoN || d->flags.Rej || d->flags.H || d->flags.pointLighting);
                    return true;
                }
            }
        }
        return false;
    };
    // The text and data segments sit in separate tables, and the name must appear in both.
    EXPECT_TRUE(rowFor(builtInGBIDatabase().text, microcode->text));
    EXPECT_TRUE(rowFor(builtInGBIDatabase().data, microcode->data));
}

// The values are indexes into captures_; the names add 1 so that they match the numbers of the
// captured tasks.
INSTANTIATE_TEST_SUITE_P(CapturedTasks, DemoFrames, testing::Values(0u, 1u),
                         [](const testing::TestParamInfo<uint32_t>& info) {
                             return "task_" + std::to_string(info.param + 1);
                         });

} // namespace
