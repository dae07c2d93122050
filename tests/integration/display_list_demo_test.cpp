// The display-list diagnostics on a frame of the demo, captured from the running game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_settings.h"
#include "tests/integration/display_list_fixture.h"
#include "tests/support/demo_files.h"
#include "tests/support/frame_capture.h"
#include "tests/support/test_rdram.h"

namespace {

std::string dump(const test_support::TestRdram& rdram, uint32_t address) {
    return display_list_text(rdram.base(), address);
}

TEST(DemoDisplayList, IsListedCommandByCommand) {
    std::string error;
    const auto capture = test_support::read_frame_capture(test_support::demo_capture_path(1), error);
    ASSERT_TRUE(capture) << error << " (run the first-start build test first)";
    test_support::TestRdram rdram;
    std::memcpy(rdram.base(), capture->rdram.data(), capture->rdram.size());
    const uint32_t list = capture->task.words[12];   // the task's data pointer

    const std::string text = dump(rdram, list);
    // The list opens with a pipe sync, which has no line, then names the depth image.
    char first[40];
    std::snprintf(first, sizeof first, "%06X SETZIMG @380000\n", (list & 0xFFFFFF) + 16);
    EXPECT_EQ(text.rfind(first, 0), 0u) << text.substr(0, 200);
    EXPECT_NE(text.find("SETCIMG RGBA w=320 @3"), std::string::npos);
    EXPECT_NE(text.find("VTX n=4 v0=0"), std::string::npos);
    EXPECT_NE(text.find("TRI1 0 1 2\n"), std::string::npos);
    EXPECT_NE(text.find("VIEWPORT scale 160.00 120.00 127.75 trans 160.00 120.00 127.75"), std::string::npos);
    EXPECT_EQ(text.substr(text.size() - 6), "ENDDL\n");
}

size_t occurrences(const std::string& text, const std::string& word) {
    size_t count = 0;
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) count++;
    return count;
}

// The demo's frames are floor frames: with the camera x it keeps where the hooks read it,
// its clears and scissor are widened and every triangle is kept.
TEST(DemoDisplayList, WidescreenRewriteWidensItsClearsAndScissor) {
    std::string error;
    const auto capture = test_support::read_frame_capture(test_support::demo_capture_path(1), error);
    ASSERT_TRUE(capture) << error << " (run the first-start build test first)";
    test_support::TestRdram rdram;
    std::memcpy(rdram.base(), capture->rdram.data(), capture->rdram.size());
    const uint32_t list = capture->task.words[12] & 0x3FFFFFFu;
    const auto camera_x = static_cast<int32_t>(rdram.read32(0x8015D470u));

    set_widescreen_ratio(16.0 / 9.0);
    set_widescreen_enabled(true);
    begin_widescreen_frame(0x80000000u | list);
    note_widescreen_floor(camera_x);
    const uint32_t drawn = rewrite_widescreen_frame(rdram.base(), list);
    set_widescreen_enabled(false);
    ASSERT_EQ(drawn, kWidescreenListAddress);

    const std::string game = dump(rdram, list);
    const std::string wide = dump(rdram, kWidescreenListAddress);
    EXPECT_EQ(wide.rfind("C00008 RO64 HOOK 10000064\n", 0), 0u) << wide.substr(0, 200);
    EXPECT_EQ(occurrences(game, " FILLRECT x 0..319"), 2u) << game;    // the depth and the colour clear
    EXPECT_EQ(occurrences(wide, " FILLRECT"), 0u) << wide;
    EXPECT_EQ(occurrences(wide, " EX_FILLRECT"), 2u) << wide;
    EXPECT_EQ(occurrences(wide, " SCISSOR"), 0u) << wide;
    EXPECT_GE(occurrences(wide, " EX_SCISSOR"), 1u) << wide;
    EXPECT_EQ(occurrences(wide, " TRI1 "), occurrences(game, " TRI1 "));
    EXPECT_EQ(wide.substr(wide.size() - 6), "ENDDL\n");
}

} // namespace
