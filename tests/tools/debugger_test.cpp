/*
 * Drives the RO64 debugger GUI without a real window: tests fill a synthetic workload, run ImGui
 * frames over it with fake textures and file dialogs, then check the logged text, the written
 * files or the state left behind. DebuggerHarness bundles what one debugger frame needs, and its
 * DebuggerInspector carries focus, hover and pending dialog results from frame to frame, so many
 * tests set that state, draw a frame and look at what it consumed. Other tests call the frame
 * pass, warning focus, mod key, picking and replacement helpers directly. Some state is shared by
 * the whole process, such as DebuggerTree::forceOpen and the file dialog program, and has to be
 * put back after use.
 */
#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include <imgui.h>
#include <imgui_internal.h>
#include <SDL_scancode.h>

#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#include <stb/stb_image.h>

#include "debugger_fixtures.h"
#include "ro64/common/math/random_unit_float.h"
#include "ro64/common/vi/color_conversions.h"
#include "ro64/shaders/raster_shader_text.h"
#include "ro64/textures/tmem_texel_decode.h"
#include "ro64/tools/debugger/debugger_frame_pass.h"
#include "ro64/tools/debugger/debugger_tree_nodes.h"
#include "ro64/tools/debugger/debugger_window.h"
#include "ro64/tools/debugger/draw_call_details.h"
#include "ro64/tools/debugger/draw_call_picking.h"
#include "ro64/tools/debugger/file_dialog_debugger_dialogs.h"
#include "ro64/tools/debugger/texture_replacement_panel.h"
#include "ro64/tools/dialogs/file_dialog.h"

namespace {

using namespace RO64;
using namespace RO64::DebuggerTest;

// Reads in binary mode so that bytes and line ends compare exactly. A file that cannot be opened
// gives an empty string, so a comparison with expected text fails instead of the read itself.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The search resumes one character after each hit, not after the whole match, so overlapping
// occurrences count separately: "aa" is found twice in "aaa".
size_t countOf(const std::string& text, const std::string& part) {
    size_t count = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        count++;
    }
    return count;
}

// A temporary folder of the test's own, removed afterwards.
class TempFolder {
public:
    // The folder is named after the running test, which must exist: construct this inside a test
    // body only. Two instances in one test would share the folder, and the first one destroyed
    // would delete it for both. Removing it first clears what an aborted earlier run may have
    // left.
    TempFolder() {
        path = std::filesystem::path(::testing::TempDir()) /
               ("debugger_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(path);
        std::filesystem::create_directories(path);
    }
    ~TempFolder() { std::filesystem::remove_all(path); }

    std::filesystem::path path;
};

// The debugger with its stand-ins, drawn one GUI frame at a time.
struct DebuggerHarness {
    HeadlessGui gui;
    DebuggerInspector inspector;
    Workload workload;
    FakeTextures textures;
    FakeDialogs dialogs;
    std::map<uint64_t, TileCopy> tileCopies;
    // Holds pointers to the members above, so a copy of the harness would still point into the
    // original. Tests may swap a pointer, as the dialog program test does with dialogs.
    DebuggerServices services{&textures, &dialogs, &tileCopies};
    VIRegisterSnapshot vi;
    DrawCallKey key;
    bool keyCreated = false;

    DebuggerHarness() {
        buildFixtureWorkload(workload);
        TileCopy copy;
        copy.id = 9;
        copy.address = 0x00100000;
        copy.x = 4;
        copy.y = 2;
        copy.width = 32;
        copy.height = 16;
        tileCopies.emplace(9, std::move(copy));
        vi.status = 0x0000320E;
        vi.origin = 0x00100280;
        vi.width = 320;
        vi.burst = 0x03E52239;
        vi.vSync = 525;
        vi.hSync = 0x00000C15;
        vi.leap = 0x0C150C15;
        vi.hStart = 0x006C02EC;
        vi.vStart = 0x002501FF;
        vi.vBurst = 0x000E0204;
        vi.xScale = 0x00000200;
        vi.yScale = 0x00000400;
    }

    // One frame of the debugger; with log, the frame's logged text.
    std::string inspect(bool log = false) {
        // Logging can only start once the frame has begun, and the text has to be copied before
        // LogFinish, which clears ImGui's log buffer.
        gui.beginFrame();
        if (log) {
            ImGui::LogToBuffer();
        }
        inspectDebugger(inspector, vi, workload, services, key, keyCreated);
        std::string text;
        if (log) {
            text = GImGui->LogBuffer.c_str();
            ImGui::LogFinish();
        }
        gui.endFrame();
        return text;
    }

    // The whole tree, every header and node open.
    std::string fullTree() {
        // The flag is global to the debugger's trees, so it is switched off again right after the
        // frame; otherwise later frames and tests would find every node open.
        DebuggerTree::forceOpen = true;
        std::string text = inspect(true);
        DebuggerTree::forceOpen = false;
        return text;
    }
};

// No index is checked here: the path must name an existing pair, projection and call. The result
// is a reference into the workload, so writes through it change the workload itself.
DrawCallEntry& entryAt(Workload& workload, DrawCallPath path) {
    return workload.framebufferPairs[path.pair].projections[path.projection].drawCalls[path.call];
}

// All six colours share the low byte 0x7F. noTiles and ungroupedTransform have the same value, so
// a tint alone cannot tell which of the two rules produced it; the cases in the Tints test differ
// by the view that is switched on.
TEST(DebuggerFramePass, HighlightColoursPackAsListed) {
    EXPECT_EQ(DebuggerColors::highlight, 0xFF00FF7Fu);
    EXPECT_EQ(DebuggerColors::allNativeSamplers, 0x40BF407Fu);
    EXPECT_EQ(DebuggerColors::noNativeSampler, 0xBF40407Fu);
    EXPECT_EQ(DebuggerColors::someNativeSamplers, 0x4040BF7Fu);
    EXPECT_EQ(DebuggerColors::noTiles, 0x4040407Fu);
    EXPECT_EQ(DebuggerColors::ungroupedTransform, 0x4040407Fu);
}

TEST(DebuggerFramePass, Tints) {
    // Expected tint of a call whose transform has no group: the transform index seeds two draws,
    // the first for blue and the second for green. For draws between 0 and 1, blue spans 0.25 to 1
    // and green 0 to 0.25, so these tints stay mostly blue. The order of the draws matters, as
    // swapping them changes the colour.
    auto unassignedTint = [](uint32_t t) {
        uint32_t seed = t;
        const float r1 = randomUnitFloat(seed);
        const float r2 = randomUnitFloat(seed);
        return colorToRGBA8({0.0f, 0.25f * r2, 0.25f + 0.75f * r1, 0.5f});
    };
    // For an assigned group the id is the seed, and the draws swap roles: the first gives the weak
    // green, the second the strong red. The case that uses this tint moves its call to transform
    // 2, whose group the fixture must therefore set to 0x1234.
    uint32_t seed = 0x1234;
    const float g1 = randomUnitFloat(seed);
    const float g2 = randomUnitFloat(seed);
    const uint32_t groupTint = colorToRGBA8({0.25f + 0.75f * g2, 0.25f * g1, 0.0f, 0.5f});

    struct Case {
        const char* name;
        bool native;
        bool groups;
        std::function<void(Workload&, DebuggerInspector&)> change;
        DrawCallPath path;
        uint32_t expected;
    };
    const auto none = [](Workload&, DebuggerInspector&) {};
    // A path picks the fixture call to check. Call {0, 0, 0} mixes native and other samplers, {0,
    // 0, 1} has no tiles, and {0, 1, 0} has tiles but no transforms. An expected 0 means the pass
    // clears the colour, while 0x12345678 means it leaves the colour alone, which only the hovered
    // call gets. The last case guards against reading an empty hover as the path {0, 0, 0}.
    const Case cases[] = {
        {"no tiles", true, false, none, {0, 0, 1}, DebuggerColors::noTiles},
        {"some native", true, false, none, {0, 0, 0}, DebuggerColors::someNativeSamplers},
        {"none native", true, false, none, {0, 1, 0}, DebuggerColors::noNativeSampler},
        {"all native", true, false, [](Workload& w, DebuggerInspector&) { w.drawData.rdpTiles[2].nativeSampler = 1; },
         {0, 1, 0}, DebuggerColors::allNativeSamplers},
        {"both boxes: native wins", true, true, none, {0, 0, 0}, DebuggerColors::someNativeSamplers},
        {"group 0", false, true, none, {0, 0, 0}, DebuggerColors::ungroupedTransform},
        {"group 0xFFFFFFFF is seeded by the transform", false, true, none, {0, 0, 1}, unassignedTint(0)},
        {"the same transform, the same tint", false, true,
         [](Workload& w, DebuggerInspector&) { entryAt(w, {0, 0, 0}).call.minTransformIndex = 0; }, {0, 0, 0},
         unassignedTint(0)},
        {"another group is seeded by its id", false, true,
         [](Workload& w, DebuggerInspector&) { entryAt(w, {0, 0, 0}).call.minTransformIndex = 2; }, {0, 0, 0},
         groupTint},
        {"no transforms, no group tint", false, true, none, {0, 1, 0}, 0},
        {"no view chosen", false, false, none, {0, 0, 0}, 0},
        {"the hovered call keeps its colour", false, true,
         [](Workload&, DebuggerInspector& i) { i.hovered = DrawCallPath{0, 0, 0}; }, {0, 0, 0}, 0x12345678},
        {"with nothing hovered the first call is tinted", false, true,
         [](Workload&, DebuggerInspector& i) { i.hovered.reset(); }, {0, 0, 0}, DebuggerColors::ungroupedTransform},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Workload workload;
        buildFixtureWorkload(workload);
        DebuggerInspector inspector;
        inspector.viewNativeSamplers = c.native;
        inspector.viewTransformGroups = c.groups;
        // A recognisable value set before the pass, so that a cleared colour and an untouched one
        // can be told apart.
        entryAt(workload, c.path).highlightColor = 0x12345678;
        c.change(workload, inspector);
        runFramePass(inspector, workload);
        EXPECT_EQ(entryAt(workload, c.path).highlightColor, c.expected);
    }
}

TEST(DebuggerFramePass, FiguresAndViewAddress) {
    Workload workload;
    buildFixtureWorkload(workload);
    DebuggerInspector inspector;
    inspector.viewFramebufferIndex = 1;
    DebuggerFrameStats stats = runFramePass(inspector, workload);
    EXPECT_EQ(stats.drawCalls, 7u);
    // One term for each of the seven calls, ten triangles in all.
    EXPECT_EQ(stats.triangles, 1u + 1u + 2u + 2u + 2u + 1u + 1u);
    EXPECT_EQ(stats.framebufferPairs, 2u);
    // The last pair has its flag set and counts once.
    EXPECT_EQ(stats.rdramSynchronizations, 1u);
    EXPECT_EQ(inspector.viewFramebufferAddress, 0x00400000u);
    inspector.viewDepthBuffer = true;
    // Moving the flag from the last pair to the first raises the count from 1 to 2: the first pair
    // now counts for its flag, and the last pair counts even without one. Together with the check
    // above this shows that the last pair counts exactly once either way.
    workload.framebufferPairs[1].syncNeeded = false;
    workload.framebufferPairs[0].syncNeeded = true;
    stats = runFramePass(inspector, workload);
    EXPECT_EQ(stats.rdramSynchronizations, 2u);
    EXPECT_EQ(inspector.viewFramebufferAddress, 0x00200000u);

    // The inspector still holds view index 1 here, so the pass also has to cope with an index past
    // an empty list of pairs.
    Workload empty;
    stats = runFramePass(inspector, empty);
    EXPECT_EQ(stats.drawCalls + stats.triangles + stats.framebufferPairs + stats.rdramSynchronizations, 0u);
}

// Stale view indices left from a larger workload are pulled back into range. With no framebuffer
// pairs the highest index is -1, so 3 becomes -1, while the draw call slider bottoms out at 0, so
// 5 becomes 0.
TEST(DebuggerWindow, EmptyWorkloadClampsTheViewSliders) {
    DebuggerHarness harness;
    harness.workload.reset();
    harness.inspector.viewFramebufferIndex = 3;
    harness.inspector.viewDrawCallIndex = 5;
    const std::string log = harness.inspect(true);
    EXPECT_EQ(harness.inspector.viewFramebufferIndex, -1);
    EXPECT_EQ(harness.inspector.viewDrawCallIndex, 0);
    EXPECT_NE(log.find("Draw calls: 0"), std::string::npos);
    EXPECT_NE(log.find("RDRAM Synchronizations: 0"), std::string::npos);
    EXPECT_EQ(log.find("Framebuffers #"), std::string::npos);
}

TEST(DebuggerWindow, F4TogglesPause) {
    DebuggerHarness harness;
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    harness.inspect();
    EXPECT_TRUE(harness.inspector.paused);
    // Pausing reacts to the key going down, not to it being held. The frame with the key up shows
    // that releasing changes nothing, and it also lets ImGui see the next press as a new one.
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = false;
    harness.inspect();
    EXPECT_TRUE(harness.inspector.paused);
    ImGui::GetIO().KeysDown[SDL_SCANCODE_F4] = true;
    harness.inspect();
    EXPECT_FALSE(harness.inspector.paused);
}

TEST(DebuggerWindow, DetailsOutsideTheViewKeepTheirHeight) {
    HeadlessGui gui(ImVec2(1280.0f, 720.0f));
    DebuggerInspector inspector;
    Workload workload;
    buildLargeWorkload(workload, 60, 2);
    FakeTextures textures;
    DebuggerServices services{&textures, nullptr, nullptr};
    DrawCallKey key;
    bool created = false;
    ImGuiWindow* child = nullptr;
    // The bottom of the tree's content after a frame.
    auto frame = [&](std::optional<float> scroll) {
        gui.beginFrame();
        if (child != nullptr && scroll.has_value()) {
            ImGui::SetScrollY(child, *scroll);
        }
        inspectDebugger(inspector, {}, workload, services, key, created);
        for (ImGuiWindow* window : GImGui->Windows) {
            if (std::string(window->Name).find("##debugger") != std::string::npos) {
                child = window;
            }
        }
        // CursorMaxPos is in screen space and moves as the child scrolls; taking off the window
        // position and adding the scroll gives a height that does not depend on it. Content ending
        // at 900 in a child at y 20, scrolled by 300, has its bottom at screen y 620, and 620 - 20
        // + 300 is 900 again.
        const float bottom = child->DC.CursorMaxPos.y - child->Pos.y + child->Scroll.y;
        gui.endFrame();
        return bottom;
    };
    DebuggerTree::forceOpen = true;
    // The first frame sets the reference height. The next ones repeat it without scrolling,
    // scrolled to the middle, and once more at that position, so details that leave or enter the
    // view must not change the total, or the scroll bar would jump.
    const float drawn = frame(std::nullopt);
    EXPECT_FLOAT_EQ(frame(std::nullopt), drawn);
    EXPECT_FLOAT_EQ(frame(drawn / 2), drawn);
    EXPECT_FLOAT_EQ(frame(std::nullopt), drawn);
    DebuggerTree::forceOpen = false;
    // Makes sure the test means something: more than 6000 units of content in a window 720 high
    // leaves most of the tree outside the view.
    EXPECT_GT(drawn, 60 * 100.0f);
}

TEST(DebuggerWarnings, FocusByKind) {
    Workload workload;
    buildFixtureWorkload(workload);
    struct Case {
        const char* name;
        WorkloadMessage warning;
        bool requested;
        DrawCallPath focus;
        int32_t load;
        int32_t tile;
    };
    // Each case starts from focus {9, 9, 9}, load 7 and tile 5, values that no warning here
    // produces, so an unchanged field shows. Load 2 is found in call {0, 1, 1} and sets only the
    // load, leaving tile 5. A blender warning carries its own path {1, 0, 0} and resets both
    // indices to -1. When no call holds the index, or the warning is about the display list,
    // nothing changes and no focus is requested.
    const Case cases[] = {
        {"load operation keeps the tile", {WorkloadMessage::LoadOperation, "", 2}, true, {0, 1, 1}, 2, 5},
        {"texture tile keeps the load", {WorkloadMessage::TextureTile, "", 1}, true, {0, 0, 0}, 7, 1},
        {"draw call clears both", {WorkloadMessage::Blender, "", 1, 0, 0}, true, {1, 0, 0}, -1, -1},
        {"a load no call holds", {WorkloadMessage::LoadOperation, "", 3}, false, {9, 9, 9}, 7, 5},
        {"a tile no call holds", {WorkloadMessage::TextureTile, "", 5}, false, {9, 9, 9}, 7, 5},
        {"a display-list warning", {WorkloadMessage::DisplayList, "", 0}, false, {9, 9, 9}, 7, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DebuggerInspector inspector;
        inspector.focus = {9, 9, 9};
        inspector.focusLoadIndex = 7;
        inspector.focusTileIndex = 5;
        focusWarning(inspector, workload, c.warning);
        EXPECT_EQ(inspector.focusRequested, c.requested);
        EXPECT_EQ(inspector.focus.pair, c.focus.pair);
        EXPECT_EQ(inspector.focus.projection, c.focus.projection);
        EXPECT_EQ(inspector.focus.call, c.focus.call);
        EXPECT_EQ(inspector.focusLoadIndex, c.load);
        EXPECT_EQ(inspector.focusTileIndex, c.tile);
    }
}

TEST(DebuggerWindow, TreeMatchesGolden) {
    DebuggerHarness harness;
    harness.textures.pack = {true, 5, "/packs/fixture"};
    ReplacementMatch match;
    match.relativePath = "textures/grass.png";
    match.entryShift = ReplacementShift::Half;
    match.entryOperation = ReplacementOperation::Stream;
    harness.textures.packs.push_back({{0x1111, match}});
    const std::string tree = harness.fullTree();

    // Rectangle coordinates are fixed point with two fraction bits: 40 is shown as 10.00 and 80 as
    // 20.00.
    EXPECT_NE(tree.find("Rect: 40 40 80 80 (10.00 10.00 20.00 20.00)"), std::string::npos);
    // Only the first call computes blender cycles (two): the suffix follows its second cycle.
    EXPECT_EQ(countOf(tree, " / ("), 1u);
    // Searching backwards from the suffix finds the nearest cycle heading before it, which has to
    // be #1 and not #0.
    const size_t suffix = tree.find(" / (");
    EXPECT_LT(tree.rfind("Cycle #0:", suffix), tree.rfind("Cycle #1:", suffix));

    const std::filesystem::path golden = std::filesystem::path(KESTRUNE_TOOLS_GOLDEN_DIR) / "debugger_tree.txt";
    const std::string expected = readFile(golden);
    // The whole tree has to match byte for byte. On a mismatch the actual text is saved to the
    // temporary directory so the two can be compared; a golden file that cannot be read counts as
    // empty and also ends up here.
    if (tree != expected) {
        const std::filesystem::path actual = std::filesystem::path(::testing::TempDir()) / "debugger_tree.txt";
        std::ofstream(actual, std::ios::binary) << tree;
        ADD_FAILURE() << "the tree differs from " << golden << "; this run's tree is in " << actual;
    }
}

TEST(DebuggerDumps, PngOfACI4TileUsesThePressedCallsPalette) {
    TempFolder folder;
    DebuggerHarness harness;
    const std::vector<uint8_t> tmem = ci4TMEM();
    harness.textures.textures[CI4TextureHash] = {tmem, 16, 2};
    harness.dialogs.answer = folder.path / "tile.png";
    // The palette rectangle: IA16 palettes, where the first rectangle uses RGBA16 ones.
    const DrawCall& pressed = entryAt(harness.workload, {0, 1, 1}).call;
    // A dump takes two steps. The request stores the path from the dialog in the inspector's
    // results; the file is written by the debugger frame that draws the focused call's tile, which
    // then empties the path. The mask 0xC000 keeps bits 14 and 15 of the other mode, the palette
    // format, so the dump uses that of the call whose button was pressed.
    requestPngDump(harness.inspector, &harness.dialogs, harness.workload.drawData.callTiles[3],
                   pressed.otherModeH() & 0xC000u);
    harness.inspector.focus = {0, 1, 1};
    harness.inspector.focusTileIndex = 3;
    harness.inspector.focusRequested = true;
    harness.inspect();

    EXPECT_TRUE(harness.inspector.fileDialogResults->dumpPngPath.empty());
    EXPECT_EQ(harness.dialogs.shownExtensions, std::vector<std::wstring>{L"png"});
    EXPECT_EQ(harness.textures.usedFrames, std::vector<uint64_t>{42});
    int width = 0, height = 0, channels = 0;
    // Asking for four channels makes each pixel four bytes, so the data can be copied into 32-bit
    // words and compared with the decoder's output. The image is freed before the size checks,
    // since a failing ASSERT returns from the test at once.
    stbi_uc* png = stbi_load(harness.dialogs.answer.c_str(), &width, &height, &channels, 4);
    ASSERT_NE(png, nullptr);
    std::vector<uint32_t> pixels(size_t(width) * height);
    std::memcpy(pixels.data(), png, pixels.size() * 4);
    stbi_image_free(png);
    ASSERT_EQ(width, 16);
    ASSERT_EQ(height, 2);
    // Decoding the same tile with the other palette format and requiring a different result proves
    // that the fixture can tell the formats apart; without it, a dump using the wrong palette
    // could pass unnoticed.
    std::vector<uint32_t> expected, otherPalette;
    const TMEMImage image(tmem.data(), TMEMBytes);
    decodeTMEMToRGBA32(image, ci4Tile(), 16, 2, TLUTIA16, expected);
    decodeTMEMToRGBA32(image, ci4Tile(), 16, 2, TLUTRGBA16, otherPalette);
    EXPECT_EQ(pixels, expected);
    EXPECT_NE(pixels, otherPalette);
}

TEST(DebuggerDumps, TmemAndFailures) {
    TempFolder folder;
    DebuggerHarness harness;
    const std::vector<uint8_t> tmem = ci4TMEM();
    harness.textures.textures[CI4TextureHash] = {tmem, 16, 2};
    const CallTile& ci4 = harness.workload.drawData.callTiles[2];
    const CallTile& uncached = harness.workload.drawData.callTiles[0];
    // Draws the one frame that carries out pending dumps: the focus opens the way to the given
    // call and tile, so that their details are drawn.
    auto runFocused = [&](uint32_t tile, DrawCallPath call) {
        harness.inspector.focus = call;
        harness.inspector.focusTileIndex = int32_t(tile);
        harness.inspector.focusRequested = true;
        harness.inspect();
    };
    DebuggerInspector::FileDialogResults& results = *harness.inspector.fileDialogResults;

    harness.dialogs.answer = folder.path / "tile.bin";
    requestTmemDump(harness.inspector, &harness.dialogs, ci4);
    runFocused(2, {0, 1, 0});
    EXPECT_EQ(readFile(folder.path / "tile.bin"), std::string(tmem.begin(), tmem.end()));
    EXPECT_TRUE(results.dumpTmemPath.empty());

    struct Case {
        const char* name;
        std::filesystem::path answer;
        const CallTile* tile;
        uint32_t tileIndex;
        DrawCallPath call;
    };
    // The first texture was never put in the fake cache, the second path lies in a folder that
    // does not exist, and an empty path stands for a cancelled dialog.
    const Case cases[] = {
        {"uncached texture", folder.path / "uncached", &uncached, 0, {0, 0, 0}},
        {"unwritable path", folder.path / "missing" / "tile", &ci4, 2, {0, 1, 0}},
        {"cancelled dialog", {}, &ci4, 2, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        harness.dialogs.answer = c.answer;
        requestPngDump(harness.inspector, &harness.dialogs, *c.tile, 0);
        requestTmemDump(harness.inspector, &harness.dialogs, *c.tile);
        runFocused(c.tileIndex, c.call);
        // The stored paths have to be empty after a failure as well, or the next frames that draw
        // the tile would try the same dump again.
        EXPECT_TRUE(results.dumpPngPath.empty());
        EXPECT_TRUE(results.dumpTmemPath.empty());
        EXPECT_FALSE(std::filesystem::exists(c.answer.empty() ? folder.path / "none" : c.answer));
    }
    // The one entry is tile.bin from the successful dump above. This also covers the cancelled
    // case, which has no path of its own to look for.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path), {}), 1);

    // A texture of no size writes no file.
    EXPECT_FALSE(writeTexturePNG(folder.path / "empty.png", tmem, ci4Tile(), 0, 2, 0));
    EXPECT_FALSE(writeTexturePNG(folder.path / "empty.png", tmem, ci4Tile(), 16, 0, 0));
    EXPECT_FALSE(std::filesystem::exists(folder.path / "empty.png"));
}

TEST(DebuggerDumps, ThroughTheDialogProgram) {
    TempFolder folder;
    // A chooser program that answers with a path.
    const std::filesystem::path chooser = folder.path / "chooser";
    const std::filesystem::path target = folder.path / "tmem.bin";
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before it is made executable and run. It ignores its arguments and prints the target path
    // followed by a newline.
    std::ofstream(chooser) << "#!/bin/sh\nprintf '%s\\n' '" << target.string() << "'\n";
    std::filesystem::permissions(chooser, std::filesystem::perms::owner_all);
    FileDialog::setProgram(chooser.string());

    DebuggerHarness harness;
    FileDialogDebuggerDialogs dialogs;
    harness.services.dialogs = &dialogs;
    const std::vector<uint8_t> tmem = ci4TMEM();
    harness.textures.textures[CI4TextureHash] = {tmem, 16, 2};
    requestTmemDump(harness.inspector, &dialogs, harness.workload.drawData.callTiles[2]);
    harness.inspector.focus = {0, 1, 0};
    harness.inspector.focusTileIndex = 2;
    harness.inspector.focusRequested = true;
    harness.inspect();
    // The program name is static, so it is set back before the temporary folder, and the script in
    // it, are deleted; later dialogs would otherwise try to run a file that is gone.
    FileDialog::setProgram("zenity");
    EXPECT_EQ(readFile(target), std::string(tmem.begin(), tmem.end()));
}

TEST(DebuggerDumps, ShaderText) {
    TempFolder folder;
    FakeDialogs dialogs;
    ShaderDescription description;
    description.omH = 0x00102000;
    description.ccL = 0x00121824;
    const RasterShaderText text = generateRasterShaderText(description);
    dialogs.answer = folder.path / "pixel.hlsl";
    // Unlike texture dumps, this writes the file straight away, with no debugger frame in between.
    // The last argument chooses the pixel shader when true and the vertex shader when false.
    requestShaderDump(&dialogs, description, true);
    EXPECT_EQ(readFile(dialogs.answer), text.pixelShader);
    dialogs.answer = folder.path / "vertex.hlsl";
    requestShaderDump(&dialogs, description, false);
    EXPECT_EQ(readFile(dialogs.answer), text.vertexShader);
    EXPECT_EQ(dialogs.shownExtensions, (std::vector<std::wstring>{L"hlsl", L"hlsl"}));
    dialogs.answer.clear();
    requestShaderDump(&dialogs, description, true);  // cancelled: nothing to write, nothing fails
}

TEST(DebuggerModKey, TilesAndWords) {
    Workload workload;
    buildFixtureWorkload(workload);
    const DrawCall& noTiles = entryAt(workload, {0, 0, 1}).call;
    // A call without tiles gets the default key, so its combiner and mode words are left out too.
    EXPECT_EQ(makeDrawCallModKey(workload, noTiles), DrawCallKey{});

    DrawCall call = entryAt(workload, {0, 0, 0}).call;
    // Gives a copy of the call nine tiles of its own at the end of the list, one more than the key
    // has room for. The ninth hash, 0x90, has to be dropped, and the zero hash keeps its second
    // place, so each position in the key still matches a tile of the call.
    call.tileIndex = uint32_t(workload.drawData.callTiles.size());
    call.tileCount = 9;
    for (uint64_t hash : {0x10ULL, 0ULL, 0x30ULL, 0x40ULL, 0x50ULL, 0x60ULL, 0x70ULL, 0x80ULL, 0x90ULL}) {
        CallTile tile;
        tile.textureHash = hash;
        workload.drawData.callTiles.push_back(tile);
    }
    const DrawCallKey key = makeDrawCallModKey(workload, call);
    const uint64_t hashes[8] = {0x10, 0, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80};
    EXPECT_TRUE(std::equal(std::begin(hashes), std::end(hashes), std::begin(key.tmemHashes)));
    EXPECT_EQ(key.combineL, call.combinerWord0());
    EXPECT_EQ(key.combineH, call.combinerWord1());
    EXPECT_EQ(key.otherModeL, call.otherModeL());
    EXPECT_EQ(key.otherModeH, call.otherModeH());
    EXPECT_EQ(key.geometryMode, call.geometryMode);
}

// A workload of one pair: rectangles first, then a perspective projection of triangles whose
// screen positions the test gives.
struct PickingScene {
    Workload workload;

    PickingScene() {
        workload.reset();
        workload.drawData.clear();
        workload.addFramebufferPair(0x00100000, 0, 2, 320, 0);
        workload.currentFramebufferPair().addProjection(0, Projection::Rectangle);
    }

    // Add rectangles before any triangles: the rectangle projection is made once, in the
    // constructor, and this method does not start a new one after triangles() has added its
    // perspective projection.
    void rect(FixedRect r) {
        DrawCallEntry entry;
        entry.call.triangleCount = 2;
        entry.call.rect = r;
        addCall(workload, entry);
    }

    void triangles(std::vector<std::array<float3, 3>> corners) {
        FramebufferPair& pair = workload.currentFramebufferPair();
        if (pair.lastProjection().type != Projection::Perspective) {
            pair.addProjection(0, Projection::Perspective);
        }
        DrawData& data = workload.drawData;
        DrawCallEntry entry;
        entry.call.triangleCount = uint32_t(corners.size());
        // Taken before the loop adds this call's indices. Every corner gets its own position and
        // index, with nothing shared: after a first call of two triangles there are six indices,
        // so the next call starts at 6.
        entry.transformedIndexStart = uint32_t(data.faceIndices.size());
        for (const auto& triangle : corners) {
            for (const float3& p : triangle) {
                data.faceIndices.push_back(uint32_t(data.screenPositions.size()));
                data.screenPositions.push_back({p.x, p.y, p.z, 1.0f});
            }
        }
        addCall(workload, entry);
    }
};

// Packs a path into one readable number: projection 1, call 1 becomes 101. The pair is left out
// because the scene has only one, and calls have to stay below 100 per projection.
std::vector<uint32_t> pickedCalls(const std::vector<DrawCallPath>& paths) {
    std::vector<uint32_t> calls;
    for (const DrawCallPath& path : paths) {
        calls.push_back(path.projection * 100 + path.call);
    }
    return calls;
}

TEST(DebuggerPicking, RectanglesAndTriangles) {
    PickingScene scene;
    scene.rect(FixedRect(40, 40, 80, 80));    // 0: pixels 10 to 20
    scene.rect(FixedRect(60, 60, 120, 120));  // 1: drawn later, so nearer
    scene.rect(FixedRect(80, 40, 40, 80));    // 2: left > right, covers nothing
    // Triangles over (25, 25) to (125, 125), at the depth given.
    auto triangle = [](float z) { return std::array<float3, 3>{{{25, 25, z}, {125, 25, z}, {25, 125, z}}}; };
    scene.triangles({triangle(0.6f), triangle(0.1f)});  // 100: two triangles, the first at 0.6
    scene.triangles({triangle(0.3f)});                  // 101
    scene.triangles({triangle(1.5f)});                  // 102: behind the far plane
    scene.triangles({triangle(-0.5f)});                 // 103: before the near plane
    scene.triangles({{{{25, 25, 0.2f}, {125, 125, 0.2f}, {75, 75, 0.2f}}}});  // 104: a line through (30, 30)

    // Rectangle 0 covers 10 to 20 and rectangle 1 covers 15 to 30, edges included, so (20, 20)
    // hits both while (20.25, 16) hits only the second. At (30, 30) call 101 at 0.3 comes before
    // 100, which counts at 0.6 although its second triangle lies at 0.1, and rectangle 1 is hit on
    // its corner. Calls 102 and 103 fall outside the depth range, and 104 has no area, so they are
    // not picked even on their own outline.
    struct Case {
        const char* name;
        float x, y;
        std::vector<uint32_t> expected;
    };
    // Depths: 101 0.3, 100 0.6 (its first triangle), rectangle 1 0.875, rectangle 0 1.
    const Case cases[] = {
        {"nothing", 200.0f, 200.0f, {}},
        {"right and bottom edges, the later rectangle first", 20.0f, 20.0f, {1, 0}},
        {"just past the edge", 20.25f, 16.0f, {1}},
        {"triangles by depth, each call once", 30.0f, 30.0f, {101, 100, 1}},
        {"triangles alone", 50.0f, 40.0f, {101, 100}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(pickedCalls(pickDrawCalls(scene.workload, c.x, c.y)), c.expected);
    }
}

TEST(DebuggerPicking, PopupChoiceFocusesTheCall) {
    DebuggerHarness harness;
    ImGuiIO& io = ImGui::GetIO();
    const ImVec2 click(300.0f, 300.0f);
    io.MousePos = click;
    // A miss leaves the list and opens nothing.
    harness.inspector.popupCallIndices = {{7, 7, 7}};
    harness.gui.beginFrame();
    rightClick(harness.inspector, harness.workload, 500.0f, 500.0f);
    EXPECT_FALSE(ImGui::IsPopupOpen(DrawCallPopupId));
    harness.gui.endFrame();
    EXPECT_EQ(harness.inspector.popupCallIndices.size(), 1u);

    // (17, 17) lies in both rectangles of the first pair, and in a triangle that is moved
    // behind the far plane.
    for (uint32_t v = 0; v < 3; v++) {
        harness.workload.drawData.screenPositions[v].z = 2.0f;
    }
    // Draws the popup, first opening it with a right click when asked, and returns whether a call
    // was chosen. The popup appears at ImGui's mouse position, while the right click gets the
    // separate coordinates used for picking.
    auto frame = [&](bool first) {
        harness.gui.beginFrame();
        if (first) {
            rightClick(harness.inspector, harness.workload, 17.0f, 17.0f);
        }
        const bool focus = drawCallPopup(harness.inspector, harness.workload);
        harness.gui.endFrame();
        return focus;
    };
    EXPECT_FALSE(frame(true));
    ASSERT_EQ(harness.inspector.popupCallIndices.size(), 2u);
    EXPECT_EQ(harness.inspector.popupCallIndices[0].call, 1u);
    // One more frame lets ImGui lay out the new popup before the mouse moves over an entry.
    EXPECT_FALSE(frame(false));
    // Hover the first entry, then click it.
    io.MousePos = ImVec2(click.x + 16.0f, click.y + 12.0f);
    EXPECT_FALSE(frame(false));
    ASSERT_TRUE(harness.inspector.hovered.has_value());
    EXPECT_EQ(harness.inspector.hovered->call, 1u);
    EXPECT_EQ(entryAt(harness.workload, {0, 1, 1}).highlightColor, DebuggerColors::highlight);
    // The choice is made when the button is released over the entry, so the frame with the button
    // down still returns false.
    io.MouseDown[0] = true;
    EXPECT_FALSE(frame(false));
    io.MouseDown[0] = false;
    EXPECT_TRUE(frame(false));
    EXPECT_EQ(harness.inspector.focus.call, 1u);
    EXPECT_EQ(harness.inspector.focusLoadIndex, -1);

    // The next debugger frame opens that call's path alone, and the one after opens nothing new.
    io.MousePos = ImVec2(-1.0f, -1.0f);
    harness.inspector.hovered.reset();
    const std::string log = harness.inspect(true);
    EXPECT_EQ(countOf(log, "Create draw call mod"), 1u);
    EXPECT_NE(log.find("Rect: 60 60 100 100"), std::string::npos);
    // Equal first and last positions mean the text occurs at most once, so no second pair is open.
    EXPECT_EQ(log.find("Display List Address"), log.rfind("Display List Address"));
    EXPECT_FALSE(harness.inspector.focusRequested);
}

TEST(DebuggerReplacementPanel, ButtonsAndEntries) {
    TempFolder folder;
    HeadlessGui gui;
    DebuggerInspector inspector;
    FakeTextures textures;
    FakeDialogs dialogs;
    TextureReplacementContext context;
    context.textures = &textures;
    context.inspector = &inspector;
    context.dialogs = &dialogs;
    const uint64_t hash = 0xAB;

    // Presses "Replace" for hash and draws the panel `shown` times; then, with the popups
    // closed (a modal window ends any log), logs the panel of a second frame. Returns that log
    // and which of the three popups the first frame opened.
    auto press = [&](int shown) {
        gui.beginFrame();
        std::string popups;
        for (int i = 0; i < shown; i++) {
            // Each panel needs its own ID scope, since two copies of the same widgets in one frame
            // would otherwise share IDs. Popup names are hashed with that scope too, so the open
            // checks have to run before PopID.
            ImGui::PushID(i);
            if (i == 0) {
                pressReplace(context, hash);
            }
            inspectTextureReplacement(context, hash, ReplacementShift::Auto);
            popups += ImGui::IsPopupOpen(context.directoryOnlyPopup) ? "[directory only]" : "";
            popups += ImGui::IsPopupOpen(context.outdatedPopup) ? "[outdated]" : "";
            popups += ImGui::IsPopupOpen(context.errorPopup) ? "[error]" : "";
            ImGui::PopID();
        }
        if (GImGui->OpenPopupStack.Size > 0) {
            ImGui::ClosePopupToLevel(0, false);
        }
        gui.endFrame();
        gui.beginFrame();
        ImGui::LogToBuffer();
        inspectTextureReplacement(context, hash, ReplacementShift::Auto);
        std::string log = GImGui->LogBuffer.c_str();
        ImGui::LogFinish();
        gui.endFrame();
        return log + popups;
    };

    // Whether the "Shift" combo of a panel drawn alone takes the mouse: a disabled one does not.
    auto shiftComboTakesMouse = [&] {
        const ImGuiStyle& style = ImGui::GetStyle();
        // Both the title bar and a line with a framed widget are one font size plus twice the
        // vertical padding high. With ImGui's default font size 13, frame padding 3, window
        // padding 8 and item spacing 4, the mouse goes to x 28 and y 19 + 8 + 19 + 4 + 13 + 4 +
        // 9.5 = 76.5, halfway down the combo. The sum starts at the screen origin, so it relies on
        // the window being there.
        const float frameHeight = ImGui::GetFontSize() + style.FramePadding.y * 2.0f;
        // Below the title bar, the hash line and the replacement line.
        ImGui::GetIO().MousePos = ImVec2(style.WindowPadding.x + 20.0f,
                                         frameHeight + style.WindowPadding.y + frameHeight + style.ItemSpacing.y +
                                             ImGui::GetFontSize() + style.ItemSpacing.y + frameHeight / 2.0f);
        bool hovered = false;
        for (int frame = 0; frame < 2; frame++) {  // the first frame moves the mouse there
            gui.beginFrame();
            inspectTextureReplacement(context, hash, ReplacementShift::Auto);
            // ImGui can record a disabled item as hovered, so the disabled flag is checked as well
            // as the ID. GetID has to run while the panel's window is still current, before the
            // frame ends.
            hovered = GImGui->HoveredId != 0 && GImGui->HoveredId == ImGui::GetID("Shift") && !GImGui->HoveredIdDisabled;
            gui.endFrame();
        }
        // This is ImGui's value for no mouse, so later frames do not hover the combo by accident.
        ImGui::GetIO().MousePos = ImVec2(-FLT_MAX, -FLT_MAX);
        return hovered;
    };

    // A zip pack: no replacing, and the entry of the last pack that has one, not editable.
    ReplacementMatch older, newer;
    older.relativePath = "old.png";
    newer.relativePath = "new.png";
    textures.packs = {{{hash, older}}, {{hash, newer}}};
    textures.pack = {false, 5, {}};
    std::string log = press(1);
    EXPECT_NE(log.find("[directory only]"), std::string::npos);
    EXPECT_NE(log.find("Hash: 0x00000000000000ab"), std::string::npos);
    EXPECT_NE(log.find("Replacement: new.png"), std::string::npos);
    EXPECT_NE(log.find("Properties can only be edited"), std::string::npos);
    EXPECT_TRUE(dialogs.shownExtensions.empty());
    EXPECT_FALSE(shiftComboTakesMouse());

    // A directory pack with version 4 is refused as outdated, where 5 is accepted below, yet its
    // existing entries can still be edited.
    textures.pack = {true, 4, folder.path};
    log = press(1);
    EXPECT_NE(log.find("[outdated]"), std::string::npos);
    EXPECT_EQ(log.find("Properties can only be edited"), std::string::npos);
    EXPECT_TRUE(shiftComboTakesMouse());

    // An image of the pack, with the panel shown twice: one replacement.
    textures.pack = {true, 5, folder.path};
    dialogs.answer = folder.path / "textures" / "a.png";
    log = press(2);
    EXPECT_EQ(log.find("[error]"), std::string::npos);
    EXPECT_EQ(dialogs.shownExtensions, std::vector<std::wstring>{L"dds,png"});
    // Both panels read the same stored path from the inspector, so the first to handle it has to
    // empty it, or the second would replace the texture again. The entry is stored relative to the
    // pack's root.
    ASSERT_EQ(textures.replaced.size(), 1u);
    EXPECT_EQ(textures.replaced[0].path, "textures/a.png");
    EXPECT_EQ(textures.replaced[0].shift, ReplacementShift::Auto);
    EXPECT_TRUE(inspector.fileDialogResults->textureReplacePath.empty());

    // An image outside the pack, and a cancelled dialog.
    dialogs.answer = folder.path.parent_path() / "outside.png";
    log = press(1);
    EXPECT_NE(log.find("[error]"), std::string::npos);
    dialogs.answer.clear();
    log = press(1);
    EXPECT_EQ(log.find("[error]"), std::string::npos);
    // Neither attempt adds a replacement, but only the image outside the pack reports an error;
    // cancelling is silent.
    EXPECT_EQ(textures.replaced.size(), 1u);
}

TEST(DebuggerReplacementPanel, RelativePaths) {
    const std::filesystem::path pack = "/packs/one";
    EXPECT_EQ(replacementRelativePath("/packs/one/a/b.png", pack), "a/b.png");
    // Dots are resolved before the comparison: this path starts with the pack's folder but really
    // leads to /packs/two. An empty result means the file does not belong to the pack, which also
    // goes for relative paths.
    EXPECT_EQ(replacementRelativePath("/packs/one/../two/b.png", pack), "");
    EXPECT_EQ(replacementRelativePath("/packs/two/b.png", pack), "");
    EXPECT_EQ(replacementRelativePath("relative.png", pack), "");
}

TEST(DebuggerHostileWorkload, IndicesPastTheArraysAreSkipped) {
    DebuggerHarness harness;
    buildHostileWorkload(harness.workload);
    harness.inspector.viewNativeSamplers = true;
    harness.inspector.focus = {0, 0, 0};
    // 0x7FFFFFF0 is just 15 below the largest signed 32-bit value: far past any array here, yet
    // still positive when stored in a signed index.
    harness.inspector.focusLoadIndex = 0x7FFFFFF0;
    harness.inspector.focusTileIndex = 0x7FFFFFF0;
    harness.inspector.focusRequested = true;
    harness.inspect();
    harness.fullTree();
    // The native sampler view takes precedence over transform groups, so it has to be switched off
    // for the second tree to go through the transform indices.
    harness.inspector.viewNativeSamplers = false;
    harness.inspector.viewTransformGroups = true;
    harness.fullTree();
    for (const WorkloadMessage& warning : harness.workload.messages) {
        focusWarning(harness.inspector, harness.workload, warning);
    }
    for (const DrawCallGroup& command : harness.workload.drawCallGroups) {
        highlightS2DCommand(harness.workload, command);
    }
    harness.gui.beginFrame();
    for (float at : {0.0f, 15.0f, 30.0f, 120.0f}) {
        EXPECT_TRUE(pickDrawCalls(harness.workload, at, at).empty());
        rightClick(harness.inspector, harness.workload, at, at);
        EXPECT_FALSE(ImGui::IsPopupOpen(DrawCallPopupId));
    }
    // Picking finds nothing here and so opens no popup; it is opened by hand to draw a list whose
    // entries are out of range at the pair, the projection and the call in turn.
    ImGui::OpenPopup(DrawCallPopupId);
    harness.inspector.popupCallIndices = {{0x7FFFFFF0, 0, 0}, {0, 0x7FFFFFF0, 0}, {0, 0, 0x7FFFFFF0}};
    drawCallPopup(harness.inspector, harness.workload);
    harness.gui.endFrame();
}

} // namespace
