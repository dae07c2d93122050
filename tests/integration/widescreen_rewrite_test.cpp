// The widescreen rewrite over display lists written into guest memory: the flat copy with
// its header, the commands replaced for floor frames and for fill-mode clears, the sprite
// rectangles and background strips moved, and the limits that hand back the game's list.
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "integration/src/widescreen_camera.h"
#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_rewrite_trace.h"
#include "integration/src/widescreen_settings.h"
#include "tests/integration/display_list_fixture.h"

namespace {

using Commands = std::vector<std::pair<uint32_t, uint32_t>>;

constexpr uint32_t kList = 0x100000u;  // the game's list (RDRAM offset)
constexpr uint32_t kOther = 0x180000u; // a list it calls
// The tests do not clear this area between rewrites, so whatever an earlier, longer copy left
// behind stays there. That is why output() stops at the first end command.
// rewrite_widescreen_frame returns this address when the copy is to be drawn and the address it
// was given when the game's list is.
constexpr uint32_t kOut = kWidescreenListAddress;
const std::pair<uint32_t, uint32_t> kEnd{0xB8000000u, 0};
const std::pair<uint32_t, uint32_t> kPipeSync{0xE7000000u, 0};
// These two commands open a copy even when no recorded frame matches the list, so the commands
// taken from the game start at index 2 of output().
const Commands kHeader{{0x00525464u, 0x10000064u}, {0x64000033u, 0x00000002u}};
constexpr char kOverflowLine[] = "WIDESCREEN: rewritten display list overflow; original frame drawn\n";

Commands operator+(Commands a, const Commands& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The recorded frame, the settings, the camera counters and the diagnostics live behind free
// functions and outlast a test, so SetUp puts them in a known state. A typical test writes
// commands with list(), records a frame for them with frame() and then compares the whole copy
// through expect_rewritten(). The order matters: frame() has to run before the rewrite that is to
// use it.
class WidescreenRewrite : public ::testing::Test {
protected:
    void SetUp() override {
        // Starts a frame and takes it at once, so that a frame recorded by an earlier test is no
        // longer the current one. Both calls mean the same place, first as a guest address and
        // then as an RDRAM offset, and it is far from the lists the tests use.
        begin_widescreen_frame(0x807FF000u);
        take_widescreen_frame(0x7FF000u);
        int32_t camera = 0, clamp = 0, need = 0;
        take_widescreen_camera_counters(camera, clamp, need);
        set_widescreen_ratio(16.0 / 9.0);
        set_widescreen_enabled(true);
        // Default diagnostics keep the trace switches of one test out of the next; TearDown puts
        // the saved value back.
        diagnosticsBefore = widescreen_rewrite_diagnostics();
        widescreen_rewrite_diagnostics() = {};
    }
    void TearDown() override {
        // The ratio is left as the test set it, because SetUp chooses 16:9 again before the next
        // one.
        set_widescreen_enabled(false);
        widescreen_rewrite_diagnostics() = diagnosticsBefore;
    }

    // Each command takes 8 bytes, the first word at the lower address. No end command is added:
    // the caller supplies one, or a branch, unless it only overwrites part of a longer list.
    void list(uint32_t address, const Commands& commands) {
        for (size_t i = 0; i < commands.size(); i++) {
            ram.write32(address + 8 * static_cast<uint32_t>(i), commands[i].first);
            ram.write32(address + 8 * static_cast<uint32_t>(i) + 4, commands[i].second);
        }
    }

    // A recorded frame that began with the list pointer at `pointer` (a guest address).
    static void frame(uint32_t pointer, bool floor, int32_t camera_x = 0, const std::vector<SpriteCall>& calls = {}) {
        begin_widescreen_frame(pointer);
        // Without a floor the camera position is not passed on at all, so `camera_x` has no effect
        // in such a frame.
        if (floor) note_widescreen_floor(camera_x);
        for (const SpriteCall& c : calls) append_widescreen_sprite_call(c);
    }

    // The rewritten list up to its G_ENDDL (at most `limit` commands).
    Commands output(size_t limit = 64) const {
        Commands commands;
        // The limit bounds the read when the end command is missing; the result then has the wrong
        // length and the comparison fails instead of reading on through memory.
        for (uint32_t at = kOut; commands.size() < limit; at += 8) {
            commands.emplace_back(ram.read32(at), ram.read32(at + 4));
            if (commands.back() == kEnd) break;
        }
        return commands;
    }

    // Rewrites the list at kList and expects the rewritten list.
    void expect_rewritten(const Commands& body) {
        EXPECT_EQ(rewrite_widescreen_frame(ram.base(), kList), kOut);
        EXPECT_EQ(output(), kHeader + body + Commands{kEnd});
    }

    test_support::TestRdram ram;
    WidescreenRewriteDiagnostics diagnosticsBefore;
};

// The pixel extents include their last pixel, while the list range excludes its end: columns
// 100..131 and rows 10..17 belong to a rectangle command with the corners (100, 10) and (132, 18).
// The range is given in guest addresses, hence the added 0x80000000.
SpriteCall sprite(uint32_t begin, uint32_t end, int32_t shift, bool screen = false) {
    SpriteCall c;
    c.caller = 0x8005B7A0u;
    c.listBegin = 0x80000000u | begin;
    c.listEnd = 0x80000000u | end;
    c.left = 100;
    c.right = 131;
    c.top = 10;
    c.bottom = 17;
    c.shift = shift;
    c.screenSpace = screen;
    return c;
}

TEST(WidescreenCamera, ClampFollowsTheCameraBeyond282Pixels) {
    // The values fit 0.8 pixels of clamp for each pixel beyond 282, rounded to the nearest and
    // held at 64. Camera 283 gives 0.8, so 1; camera 361 gives 79 * 0.8 = 63.2, so 63; camera 362
    // gives exactly 64. INT32_MIN is listed because its magnitude does not fit in an int32_t.
    const std::pair<int32_t, int32_t> cases[] = {
        {0, 0},   {282, 0},   {-282, 0},  {283, 1},     {-283, -1},   {361, 63},
        {362, 64}, {-362, -64}, {5000, 64}, {INT32_MIN, -64}, {INT32_MAX, 64},
    };
    for (const auto& [camera, clamp] : cases) EXPECT_EQ(widescreen_camera_clamp(camera), clamp) << camera;
}

TEST(WidescreenCamera, NeedMeasuresTheSideThatWorldSpritesReach) {
    // Each call is 21 rows high, so calls with the tops 0 and 40 share no row and are measured
    // apart.
    const auto call = [](int32_t left, int32_t right, int32_t top = 0, uint16_t flags = 0, bool screen = false) {
        SpriteCall c;
        c.left = left;
        c.right = right;
        c.top = top;
        c.bottom = top + 20;
        c.flags = flags;
        c.screenSpace = screen;
        return c;
    };
    struct Case {
        const char* what;
        std::vector<SpriteCall> calls;
        int32_t need;
    };
    // A positive need stands for the right side and a negative one for the left, with fractions
    // rounded away from zero: 42.3 becomes 43 and -33.3 becomes -34. Of several rows the emptiest
    // counts, here 330 rather than 360. Needs on both sides give 0. In the gap cases the piece
    // -10..0 asks for 44 only when it joins the piece beside it.
    const Case cases[] = {
        {"none", {}, 0},
        {"right edge: 53.3 + 319 - 330", {call(300, 330)}, 43},
        {"left edge: -20 + 53.3", {call(-20, 10)}, -34},
        {"both edges", {call(-20, 10), call(300, 330)}, 0},
        {"right edge covered", {call(300, 380)}, 0},
        {"the smallest right end of all rows", {call(300, 330), call(300, 360, 40)}, 43},
        {"gap of 6 joins", {call(-10, 0), call(6, 30)}, -44},
        {"gap of 7 does not", {call(-10, 0), call(7, 30)}, 0},
        {"screen space", {call(300, 330, 0, 0, true)}, 0},
        {"point sprite", {call(300, 330, 0, kSpritePoint)}, 0},
        {"below row 108", {call(300, 330, 110)}, 0},
        {"start beyond column 316", {call(317, 330)}, 0},
    };
    // 160/3 is the width in pixels that 16:9 adds on each side of the 320 pixel picture.
    for (const Case& c : cases) EXPECT_EQ(widescreen_coverage_need(c.calls, 160.0 / 3.0), c.need) << c.what;
}

TEST_F(WidescreenRewrite, SwitchedOffNothingIsWritten) {
    set_widescreen_enabled(false);
    list(kList, {{0xED000000u, 0x005003C0u}, kEnd});
    // A marker in the output area shows that the switch is tested before anything is written, the
    // header included. The floor frame recorded below would otherwise have its scissor replaced.
    ram.write32(kOut, 0x12345678u);
    frame(0x80000000u | kList, true);
    EXPECT_EQ(rewrite_widescreen_frame(ram.base(), kList), kList);
    EXPECT_EQ(ram.read32(kOut), 0x12345678u);
}

TEST_F(WidescreenRewrite, FrameMatchesWithinTheListsFirstKibibyte) {
    list(kList, {{0xED000000u, 0x005003C0u}, kEnd});
    // The scissor's corner is in quarter pixels: 0x500 is 320 and 0x3C0 is 240. Its replacement
    // takes two commands, so the body grows by one.
    const Commands wide{{0x64000005u, 0x01000000u}, {0x000u, 0x3C0u}};
    const Commands game{{0xED000000u, 0x005003C0u}};
    // A pointer 1024 bytes past the list's start is no match any more, and the copy then keeps the
    // scissor although the frame has a floor. One byte less still matches.
    frame(0x80000000u | (kList + 1024), true);
    expect_rewritten(game);
    frame(0x80000000u | (kList + 1023), true);
    expect_rewritten(wide);
}

TEST_F(WidescreenRewrite, CalledListsAreFlattenedAndBranchesNotReturnedFrom) {
    // Segment 5 points at the called list.
    list(kList, {{0xBC001406u, kOther - 0x1000u}, {0x06000000u, 0x05001000u},
                 kPipeSync, {0x06010000u, 0x05001010u}, {0xF9000000u, 1}, kEnd});
    list(kOther, {{0xE6000000u, 0}, kEnd, {0xF8000000u, 2}, kEnd});
    expect_rewritten({{0xBC001406u, kOther - 0x1000u}, {0xE6000000u, 0}, kPipeSync, {0xF8000000u, 2}});
}

TEST_F(WidescreenRewrite, FullWidthClears) {
    // Corners are in quarter pixels. The full clear ends at 0x4FC / 4 = column 319 and 0x3BC / 4 =
    // row 239; `part` ends at 0x4F8 / 4 = column 318, and `offset` starts at column 1. Both are
    // one pixel short of full width, which is enough to leave them alone.
    const std::pair<uint32_t, uint32_t> clear{0xF64FC3BCu, 0}, part{0xF64F83BCu, 0}, offset{0xF64FC3BCu, 0x4000u};
    const std::pair<uint32_t, uint32_t> fill_mode{0xBA001402u, 0x00300000u}, one_cycle{0xBA001402u, 0};
    const std::pair<uint32_t, uint32_t> color{0xF7000000u, 0x10871087u};
    const Commands wide_clear{{0x64000003u, 0x00400000u}, {0, 0x3BCu}};
    struct Case {
        const char* what;
        bool floor;
        Commands game;
        Commands rewritten;
    };
    // A floor frame gets the wide clear in the game's own colour in place of its rectangle.
    // Without a floor the wide clear is drawn in colour 0 first; then the game's colour has to be
    // set again, or its own rectangle, drawn last over the middle, would come out in colour 0 too.
    // In one-cycle mode the rectangle is no fill-mode clear and stays.
    const Case cases[] = {
        {"floor frame", true, {fill_mode, color, clear}, Commands{fill_mode, color} + wide_clear},
        {"fill mode without floor", false, {fill_mode, color, clear},
         Commands{fill_mode, color, {0xF7000000u, 0}} + wide_clear + Commands{color, clear}},
        {"one cycle without floor", false, {color, one_cycle, clear}, {color, one_cycle, clear}},
        {"short of the right edge", true, {fill_mode, part}, {fill_mode, part}},
        {"away from the left edge", false, {fill_mode, offset}, {fill_mode, offset}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        list(kList, c.game + Commands{kEnd});
        frame(0x80000000u | kList, c.floor);
        expect_rewritten(c.rewritten);
    }
}

TEST_F(WidescreenRewrite, SpriteRectanglesAreMovedBackAndByTheClamp) {
    // Three sprites of one texture rectangle each; camera x 400 gives the clamp 64.
    const Commands rect{{0xE4210048u, 0x01190028u}, {0xB4000000u, 0x00200000u}, {0xB3000000u, 0x04000400u}};
    const Commands flip{{0xE5210048u, 0x01190028u}, {0xB4000000u, 0x00200000u}, {0xB3000000u, 0x04000400u}};
    list(kList, rect + flip + rect + Commands{kEnd});
    const std::vector<SpriteCall> calls{sprite(kList, kList + 24, 118), sprite(kList + 24, kList + 48, 0, true),
                                        sprite(kList + 48, kList + 72, -118, true)};
    frame(0x80000000u | kList, true, 400, calls);
    // World space, shift +118: 64 - 118 = -54 pixels. Screen space, shift 0: unchanged.
    // Screen space, shift -118: +118 pixels.
    expect_rewritten(Commands{{0x64000002u, 0x04004001u}, {0x00B80028u, 0x01380048u}, {0x00200000u, 0x04000400u}} +
                     flip +
                     Commands{{0x64000002u, 0x04004001u}, {0x03680028u, 0x03E80048u}, {0x00200000u, 0x04000400u}});
    int32_t camera = 0, clamp = 0, need = 0;
    // The counters are read after the rewrite, since they report the camera and clamp that it
    // used.
    take_widescreen_camera_counters(camera, clamp, need);
    EXPECT_EQ(camera, 400);
    EXPECT_EQ(clamp, 64);

    // A flipped rectangle keeps its flip; left of the screen the coordinate wraps in 16 bits.
    list(kList, flip + Commands{kEnd});
    frame(0x80000000u | kList, true, 0, {sprite(kList, kList + 24, 118)});
    // 100 - 118 = -18 pixels is -72 quarter pixels, 0xFFB8 in 16 bits. The right edge is 132 - 118
    // = 14 pixels, 0x38. The flip shows as 0x80 in the first command, beside the tile number 1.
    expect_rewritten({{0x64000002u, 0x04004081u}, {0xFFB80028u, 0x00380048u}, {0x00200000u, 0x04000400u}});
}

TEST_F(WidescreenRewrite, ShiftedSpritesWithoutRectanglesAreReported) {
    list(kList, {kPipeSync, kPipeSync, kEnd});
    // Only the first call counts as a miss: it is shifted and its range holds no rectangle. The
    // second has no shift, and the third begins where it ends.
    frame(0x80000000u | kList, true, 0,
          {sprite(kList, kList + 8, 118), sprite(kList + 8, kList + 16, 0), sprite(kList + 16, kList + 16, -118)});
    testing::internal::CaptureStderr();
    expect_rewritten({kPipeSync, kPipeSync});
    const std::string log = testing::internal::GetCapturedStderr();
    // The empty range does not count.
    EXPECT_NE(log.find("WSMISS dl=100000 frame_dl=100000 calls=2 shifted=1 missed=1 first=ra8005B7A0 dl "
                       "100000..100008 shift=+118 misses="),
              std::string::npos)
        << log;
}

TEST_F(WidescreenRewrite, BackgroundStripReloadsTheWiderWindow) {
    // The one-row load covers texels 0..319 and the rectangle columns 0..319 of rows 40..48, in
    // quarter pixels. The image address, the load, the tile sizes and the rectangle must all
    // change together, or the wider strip would show texels that were not loaded.
    const Commands strip{{0xFD480581u, 0x00100000u}, {0xF5482C00u, 0x07000000u}, {0xE6000000u, 0},
                         {0xF4000000u, 0x074FC000u}, kPipeSync,                  {0xF5482C00u, 0},
                         {0xF2000000u, 0x004FC000u}, {0xE44FC0C0u, 0x000000A0u}, {0xB4000000u, 0},
                         {0xB3000000u, 0x10001000u}};
    list(kList, strip + Commands{kEnd});
    // Camera x 0: the window's column 545, 55 more texels on each side.
    frame(0x80000000u | kList, true, 0);
    // The load now covers texels 0x00C / 4 = 3 to 0x6C0 / 4 = 432, which is 430 = 320 + 2 * 55.
    // The rectangle runs from 0xFF24, -55 pixels, to 0x5D8 / 4 = 374. Its texture start 0x60 is in
    // 1/32 texels and gives 3 again, so drawing begins at the first texel loaded.
    expect_rewritten({{0xFD4801B0u, 0x00100408u},
                      {0xF5486E00u, 0x07000000u},
                      {0xE6000000u, 0},
                      {0xF400C000u, 0x076C0000u},
                      kPipeSync,
                      {0xF5486E00u, 0},
                      {0xF200C000u, 0x006C0000u},
                      {0x64000002u, 0x04004000u},
                      {0xFF2400A0u, 0x05D800C0u},
                      {0x00600000u, 0x10001000u}});
    // Beyond the image's ends the strip is drawn as the game made it.
    for (const int32_t camera : {-546, 546}) {
        frame(0x80000000u | kList, true, camera);
        expect_rewritten(strip);
    }
}

TEST_F(WidescreenRewrite, OverflowAndDeepNestingDrawTheGamesList) {
    // Each pass writes five commands for two walked: the output is full long before the cap.
    list(kList, {{0xBA001402u, 0x00300000u}, {0xF64FC3BCu, 0}, {0x06010000u, kList + 8}});
    frame(0x80000000u | kList, false);
    testing::internal::CaptureStderr();
    EXPECT_EQ(rewrite_widescreen_frame(ram.base(), kList), kList);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), kOverflowLine);

    // A chain of calls one deeper than the stack, then one that fits.
    for (uint32_t depth : {kWidescreenCallDepth + 1, kWidescreenCallDepth}) {
        // Each link is a call followed by its own end command, 16 bytes in all, so every level has
        // to be kept on the stack until the innermost list returns. The deeper chain runs first;
        // the shorter one then overwrites its last link with the pipe sync.
        for (uint32_t i = 0; i < depth; i++) list(kList + 16 * i, {{0x06000000u, kList + 16 * (i + 1)}, kEnd});
        list(kList + 16 * depth, {kPipeSync, kEnd});
        testing::internal::CaptureStderr();
        const uint32_t drawn = rewrite_widescreen_frame(ram.base(), kList);
        const std::string log = testing::internal::GetCapturedStderr();
        if (depth > kWidescreenCallDepth) {
            EXPECT_EQ(drawn, kList);
            EXPECT_EQ(log, kOverflowLine);
        } else {
            EXPECT_EQ(drawn, kOut);
            EXPECT_EQ(output(), (kHeader + Commands{kPipeSync, kEnd}));
        }
    }
}

TEST_F(WidescreenRewrite, ALoopingListEndsAtTheCommandCap) {
    // Two commands walked per pass, one written.
    list(kList, {kPipeSync, {0x06010000u, kList}});
    // Reaching the command cap is not treated like a full output area: the copy made so far is
    // closed with an end command and drawn, although the game's list has none.
    EXPECT_EQ(rewrite_widescreen_frame(ram.base(), kList), kOut);
    const size_t written = kWidescreenCommandLimit / 2;
    // The limit is one above the expected length of header, pipe syncs and end command, so a copy
    // that runs on shows up as a wrong size.
    const Commands all = output(written + 4);
    ASSERT_EQ(all.size(), 2 + written + 1);
    EXPECT_EQ(all[2], kPipeSync);
    EXPECT_EQ(all[1 + written], kPipeSync);
    EXPECT_EQ(all.back(), kEnd);
}

TEST_F(WidescreenRewrite, ClampDumpListsTheLastTracedFloorFrame) {
    widescreen_rewrite_diagnostics().trace = true;
    list(kList, {kEnd});
    // The expected dump shows what each field turns into: the extents -20..10 are printed as they
    // are, the mirrored flag as 8000, and the guest addresses of the range as RDRAM offsets.
    SpriteCall world = sprite(kList, kList + 0x40, 118);
    world.left = -20;
    world.right = 10;
    world.flags = kSpriteMirrored;
    world.object = 0x80210000u;
    SpriteCall hud = sprite(kList + 0x40, kList + 0x80, 0, true);
    hud.caller = 0x8005B7B0u;
    hud.object = 0x80220000u;
    frame(0x80000000u | kList, true, -400, {world, hud});
    testing::internal::CaptureStderr(); // the shifted sprite draws no rectangle
    rewrite_widescreen_frame(ram.base(), kList);
    testing::internal::GetCapturedStderr();
    // A frame without floor leaves the copy alone.
    frame(0x80000000u | kList, false);
    rewrite_widescreen_frame(ram.base(), kList);

    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("ws_clamp_dump_" + std::to_string(getpid()) + ".txt");
    write_widescreen_clamp_dump(path.c_str());
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    std::filesystem::remove(path);
    EXPECT_EQ(text.str(),
              "# dispatcher calls of the last rewritten live frame: call site, dl range, true x extent, y extent, "
              "flags, shift\n"
              "# camx=-400 floor=1 clamp=-64\n"
              "ra=8005B7A0 dl=100000..100040 x  -20..  10 y   10..  17 flags=8000 shift=+118 obj=80210000\n"
              "ra=8005B7B0 dl=100040..100080 x  100.. 131 y   10..  17 flags=0000 shift=+0 obj=80220000 screen\n");
}

TEST_F(WidescreenRewrite, ClampLinesAndTheFirstThreeBadClampDumps) {
    // At 21:9 the sides are 120 pixels wide: a sprite ending at 316 leaves 123 of them empty.
    set_widescreen_ratio(21.0 / 9.0);
    widescreen_rewrite_diagnostics() = {true, true};
    // With shift 0 the sprite is not reported as missed although its list draws no rectangle, so
    // the log holds nothing but the clamp lines.
    SpriteCall edge = sprite(kList, kList + 8, 0);
    edge.left = 290;
    edge.right = 316;
    list(kList, {kPipeSync, kEnd});

    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ws_bad_clamp_" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::filesystem::path before = std::filesystem::current_path();
    // The dumps go to the current directory, so the test moves into a folder of its own. It moves
    // back before the checks, which use full paths.
    std::filesystem::current_path(folder);
    testing::internal::CaptureStderr();
    for (int i = 0; i < 4; i++) {
        frame(0x80000000u | kList, true, 300, {edge});
        rewrite_widescreen_frame(ram.base(), kList);
    }
    const std::string log = testing::internal::GetCapturedStderr();
    std::filesystem::current_path(before);

    std::string lines;
    // Camera 300 is 18 pixels beyond 282, and 18 * 0.8 = 14.4 gives the clamp 14, far less than
    // the 123 needed. The line is written for each frame, the dump only for the first three.
    for (int i = 0; i < 4; i++) lines += "WSCLAMP camx=300 d=14 need=123\n";
    EXPECT_EQ(log, lines);
    for (const char* name : {"ws_bad_clamp_1.txt", "ws_bad_clamp_2.txt", "ws_bad_clamp_3.txt"})
        EXPECT_TRUE(std::filesystem::exists(folder / name)) << name;
    EXPECT_FALSE(std::filesystem::exists(folder / "ws_bad_clamp_4.txt"));
    std::filesystem::remove_all(folder);
}

// Seeded random guest memory, lists of the commands the rewrite looks at with random
// operands, background strips, sprite calls and cameras: every rewrite ends, gives back the
// game's list or its own, and writes nothing outside its own area.
TEST_F(WidescreenRewrite, RandomMemoryNeverLeadsOutsideTheRewrittenArea) {
    constexpr uint32_t kGameSize = 0x800000u;
    constexpr uint32_t kArea = 0x20000u;  // random words from kList on and before the end
    constexpr uint32_t kAfterArea = 0x10000u;
    const uint8_t handled[] = {0x06, 0xB8, 0xBC, 0xBA, 0xB4, 0xB3, 0xE4, 0xE5,
                               0xED, 0xF2, 0xF4, 0xF5, 0xF6, 0xF7, 0xFD, 0xE7};
    const double ratios[] = {16.0 / 9.0, 21.0 / 9.0, 32.0 / 9.0};
    const int32_t cameras[] = {0, -545, 545, 1000, INT32_MIN, INT32_MAX};
    // The fixed seed makes each run draw the same sequence, so a failing round can be repeated by
    // its number.
    std::mt19937_64 rng(2024);
    const auto below = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
    const auto hashOf = [&](uint32_t at, uint32_t size) { return XXH3_64bits(ram.base() + at, size); };
    for (int seed = 0; seed < 80; seed++) {
        SCOPED_TRACE(testing::Message() << "round " << seed);
        set_widescreen_ratio(ratios[below(3)]);
        // About three rounds in four favour commands the rewrite handles; the rest are plain
        // noise, where few words would get past the opcode check.
        const bool structured = below(4) != 0;
        for (uint32_t at : {kList, kGameSize - kArea}) {
            for (uint32_t i = 0; i < kArea; i += 8) {
                uint32_t w0 = static_cast<uint32_t>(rng());
                uint32_t w1 = static_cast<uint32_t>(rng());
                if (structured && below(8) != 0) {
                    w0 = (uint32_t{handled[below(sizeof handled)]} << 24) | (w0 & 0xFFFFFFu);
                    // Half of these operands become a segment number from 0 to 15 with an offset
                    // that is a multiple of 8 and below 8 MiB, so that calls, branches and segment
                    // settings often lead to usable addresses.
                    if (below(2) == 0) w1 = (below(16) << 24) | (w1 & 0x7FFFF8u);
                }
                ram.write32(at + i, w0);
                ram.write32(at + i + 4, w1);
            }
        }
        if (structured) {
            // Background strips with random fields around the rectangle that marks them.
            for (int strip = 0; strip < 8; strip++) {
                // A strip takes ten commands; keeping 16 free lets it end inside the random area.
                const uint32_t at = kList + 8 * below(kArea / 8 - 16);
                // 1276 quarter pixels are the 319 columns between a strip's edges. The bound keeps
                // left + 1276 within the 12 bits of the field, so it cannot spill into the opcode.
                const uint32_t left = below(0x1000 - 1276);
                list(at, {{0xFD480000u | below(0x1000), static_cast<uint32_t>(rng())},
                          {0xF5480000u | below(0x10000), static_cast<uint32_t>(rng())}});
                list(at + 24, {{0xF4000000u, static_cast<uint32_t>(rng())}});
                list(at + 48, {{0xF2000000u, static_cast<uint32_t>(rng())},
                               {0xE4000000u | ((left + 1276) << 12) | below(0x1000), (left << 12) | below(0x1000)},
                               {0xB4000000u, static_cast<uint32_t>(rng())}});
                // Sets only the second word of the tenth command. Its first word, and the commands
                // skipped between the blocks above, keep their random contents.
                ram.write32(at + 76, 0x10001000u);
            }
        }
        std::vector<SpriteCall> calls;
        for (uint32_t i = below(6); i > 0; i--) {
            const uint32_t begin = kList + 8 * below(kArea / 8);
            // No shift of the game's own: the rewrite counts sprites it missed for the whole
            // process, and the report of a miss is pinned above. The camera clamp moves them.
            SpriteCall call = sprite(begin, below(4) == 0 ? static_cast<uint32_t>(rng()) : begin + 8 * below(64), 0,
                                     below(2) == 0);
            call.left = static_cast<int32_t>(rng());
            call.right = call.left + static_cast<int32_t>(below(400));
            calls.push_back(call);
        }
        const bool floor = below(4) != 0;
        const int32_t camera = below(2) == 0 ? cameras[below(6)] : static_cast<int32_t>(below(2000)) - 1000;
        // The frame pointer stays below 1024 bytes past the list, so the frame matches in every
        // round.
        frame(0x80000000u | (kList + below(1024)), floor, camera, calls);

        // The hashes are taken after the lists are written and before the rewrite, so a difference
        // can only come from the rewrite. They cover the game's 8 MiB, the gap up to the output
        // area and 64 KiB behind its end.
        const uint64_t game = hashOf(0, kGameSize);
        const uint64_t before = hashOf(kGameSize, kOut - kGameSize);
        const uint64_t after = hashOf(kWidescreenListEnd, kAfterArea);
        testing::internal::CaptureStderr();
        const uint32_t drawn = rewrite_widescreen_frame(ram.base(), kList);
        testing::internal::GetCapturedStderr();
        EXPECT_TRUE(drawn == kList || drawn == kOut) << std::hex << drawn;
        ASSERT_EQ(hashOf(0, kGameSize), game) << "the game's memory is only read";
        ASSERT_EQ(hashOf(kGameSize, kOut - kGameSize), before);
        ASSERT_EQ(hashOf(kWidescreenListEnd, kAfterArea), after);
    }
}

} // namespace
