// The display-list diagnostics on a frame of the demo, captured from the running game.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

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

} // namespace
