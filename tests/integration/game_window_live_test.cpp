// The game window on a real X display (Xvfb under the test runner): it opens at the size
// computed from the display for 4:3 and for 16:9.
#include "frontend/src/startup/game_window.h"
#include "frontend/src/startup/window_geometry.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <regex>

namespace {

// Checks the real game window against the sizes the geometry code computes. Each test starts with
// SDL freshly initialised on X11 and works on the global game_window that open_game_window fills
// in; the teardown destroys it, so no window carries over to the next test.
struct LiveWindow : testing::Test {
    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "no X display";
        // SDL reads this variable during SDL_Init, so it has to be set first.
        setenv("SDL_VIDEODRIVER", "x11", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, when no window exists.
        if (game_window) SDL_DestroyWindow(game_window);
        game_window = nullptr;
        SDL_Quit();
    }

    void expect_opens_at_computed_size(const RunOptions& options, double ratio) {
        const WindowSize expected = compute_window_size(display_geometry_inputs(options));
        // Guards the division below; an ASSERT here leaves only this helper, not the calling test.
        ASSERT_GT(expected.height, 0);
        EXPECT_NEAR(static_cast<double>(expected.width) / expected.height, ratio, 0.01);
        // Capturing starts before the call because the WINDOW line is printed while the window
        // opens.
        testing::internal::CaptureStderr();
        ASSERT_TRUE(open_game_window(options)) << SDL_GetError();
        const std::string line = testing::internal::GetCapturedStderr();
        int width = 0, height = 0;
        SDL_GetWindowSize(game_window, &width, &height);
        EXPECT_EQ(width, expected.width);
        EXPECT_EQ(height, expected.height);
        // regex_match covers the whole capture, so extra stderr output fails too; "WINDOW 640x480
        // display 1920x1080 dpi=96" plus a newline would pass for 640x480.
        EXPECT_TRUE(std::regex_match(line, std::regex("WINDOW " + std::to_string(expected.width) + "x" +
                                                      std::to_string(expected.height) +
                                                      " display [0-9]+x[0-9]+ dpi=[0-9]+\n")))
            << line;
        EXPECT_STREQ(SDL_GetWindowTitle(game_window), "KestruneRecomp");
        EXPECT_TRUE(SDL_GetWindowFlags(game_window) & SDL_WINDOW_RESIZABLE);
    }
};

TEST_F(LiveWindow, FourByThree) {
    RunOptions options;
    expect_opens_at_computed_size(options, 4.0 / 3.0);
}

TEST_F(LiveWindow, SixteenByNine) {
    RunOptions options;
    options.aspect_mode = 1;
    expect_opens_at_computed_size(options, 16.0 / 9.0);
}

TEST_F(LiveWindow, WidescreenSwitchKeepsTheHeight) {
    RunOptions options;
    ASSERT_TRUE(open_game_window(options));
    int width = 0, height = 0;
    SDL_GetWindowSize(game_window, &width, &height);
    resize_window_for_widescreen(true, 16.0 / 9.0);
    // The resize reaches the X server asynchronously: wait for it to report back.
    int new_width = width, new_height = height;
    // Stops at the first width change, or after 200 waits of 5 ms, about a second.
    for (int i = 0; i < 200 && new_width == width; ++i) {
        SDL_PumpEvents();
        SDL_Delay(5);
        SDL_GetWindowSize(game_window, &new_width, &new_height);
    }
    EXPECT_EQ(new_height, height);
    EXPECT_EQ(new_width, widescreen_window_width(height, true, 16.0 / 9.0));
}

} // namespace
