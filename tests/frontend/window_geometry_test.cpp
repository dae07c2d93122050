/*
 * Checks the startup decisions about the game window: its size, its mode and the widescreen
 * setting. The size and start-mode tests run tables of inputs through one function each, while the
 * toggle and widescreen tests follow state that the called functions change. The helpers desktop
 * and with build the size inputs in two steps, first the display and then the picture settings.
 */
#include "frontend/src/startup/apply_settings.h"
#include "frontend/src/startup/display_decisions.h"
#include "frontend/src/startup/game_window.h"
#include "frontend/src/startup/window_geometry.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

struct SizeCase {
    const char* name;
    WindowGeometryInputs in;
    int width;
    int height;
};

// Fields not set here keep the defaults of WindowGeometryInputs; the size table relies on that for
// the usable_known flag.
WindowGeometryInputs desktop(int w, int h, float dpi = 96.0f) {
    WindowGeometryInputs in;
    in.usable_width = w;
    in.usable_height = h;
    in.dpi = dpi;
    return in;
}

// Takes the inputs by value, so one desktop can serve several cases. With the default scale of 0
// the expected height follows the dpi: 720 lines at 96.
WindowGeometryInputs with(WindowGeometryInputs in, int aspect_mode, double ratio = 16.0 / 9.0, bool widescreen = false,
                          double scale = 0.0) {
    in.aspect_mode = aspect_mode;
    in.aspect_ratio = ratio;
    in.widescreen = widescreen;
    in.resolution_scale = scale;
    return in;
}

TEST(WindowGeometry, SizesFollowTheDesktopAndTheAspect) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // The zero area makes sure that the expected 960x720 can only come from the fallback size, not
    // from these numbers.
    WindowGeometryInputs unknown_area = desktop(0, 0);
    unknown_area.usable_known = false;
    // Widths follow from the height: 720 * 4/3 = 960, 720 * 16/9 = 1280, 720 * 21/9 = 1680. Scale
    // 2 gives 480 lines, while scale 4 stops at 90% of 1040 = 936, hence 936 * 4/3 = 1248. On the
    // 1024 wide display 95% is 972.8, cut to 972, and 972 * 9/16 = 546.75 is cut to 546. At 144
    // dpi, 720 * 144/96 = 1080.
    const SizeCase cases[] = {
        {"4:3 on 1920x1040", with(desktop(1920, 1040), 0), 960, 720},
        {"expand is 16:9", with(desktop(1920, 1040), 1), 1280, 720},
        {"widescreen uses its ratio", with(desktop(1920, 1040), 0, 16.0 / 9.0, true), 1280, 720},
        {"custom 21:9", with(desktop(2560, 1400), 2, 21.0 / 9.0), 1680, 720},
        {"resolution 4 is capped at 90% height", with(desktop(1920, 1040), 0, 16.0 / 9.0, false, 4.0), 1248, 936},
        {"resolution 2", with(desktop(1920, 1040), 0, 16.0 / 9.0, false, 2.0), 640, 480},
        {"narrow display: width cap wins", with(desktop(1024, 1040), 1), 972, 546},
        {"usable area unknown counts as 1920x1080", with(unknown_area, 0), 960, 720},
        {"144 dpi wants 1080 lines, capped", with(desktop(3840, 2100, 144.0f), 0), 1440, 1080},
        {"unknown dpi counts as 96", with(desktop(1920, 1040, 0.0f), 0), 960, 720},
        // A ratio that is zero, negative or no number keeps the 16:9 default.
        {"custom ratio 0", with(desktop(1920, 1040), 2, 0.0), 1280, 720},
        {"custom ratio negative", with(desktop(1920, 1040), 2, -1.5), 1280, 720},
        {"custom ratio NaN", with(desktop(1920, 1040), 2, nan), 1280, 720},
        {"widescreen ratio infinite", with(desktop(1920, 1040), 0, inf, true), 1280, 720},
    };
    for (const SizeCase& c : cases) {
        const WindowSize size = compute_window_size(c.in);
        EXPECT_EQ(size.width, c.width) << c.name;
        EXPECT_EQ(size.height, c.height) << c.name;
    }
}

// The height goes in unchanged and only the width is derived, for example 546 * 21/9 = 1274. With
// widescreen off the ratio argument is ignored and 4:3 applies, and an unusable ratio falls back
// to 16:9.
TEST(WindowGeometry, WidescreenSwitchKeepsTheHeight) {
    EXPECT_EQ(widescreen_window_width(720, true, 16.0 / 9.0), 1280);
    EXPECT_EQ(widescreen_window_width(720, false, 16.0 / 9.0), 960);
    EXPECT_EQ(widescreen_window_width(546, true, 21.0 / 9.0), 1274);
    EXPECT_EQ(widescreen_window_width(720, true, 0.0), 1280);
    EXPECT_EQ(widescreen_window_width(720, true, std::numeric_limits<double>::quiet_NaN()), 1280);
}

TEST(WindowMode, StartDecision) {
    struct Case {
        int settings_mode;
        bool background, fullscreen, windowed, big_picture;
        int expected;
    } cases[] = {
        {0, false, false, false, false, 0},
        {2, false, true, false, false, 2},  // --fullscreen keeps the exclusive kind
        {0, false, true, false, false, 1},  // --fullscreen from windowed: desktop fullscreen
        {2, false, true, true, false, 0},   // --windowed wins
        {0, false, false, false, true, 1},  // big picture
        {0, false, false, true, true, 0},   // --windowed wins over big picture
        {2, true, false, false, false, 0},  // --background ignores the settings
        {0, true, false, false, true, 0},   // and the big-picture mode
        {0, true, true, false, false, 1},
    };
    // The order of precedence shows in the rows: windowed beats everything it is paired with, and
    // background drops the stored mode and big picture but still honours an explicit fullscreen,
    // as the last row shows.
    for (const Case& c : cases) {
        CommandLineExtras x;
        x.background = c.background;
        x.fullscreen = c.fullscreen;
        x.windowed = c.windowed;
        EXPECT_EQ(decide_window_mode(c.settings_mode, x, c.big_picture), c.expected)
            << c.settings_mode << c.background << c.fullscreen << c.windowed << c.big_picture;
    }
}

TEST(WindowMode, FullscreenToggleRemembersTheKind) {
    LiveDisplayState display{false, 0};
    EXPECT_EQ(toggle_fullscreen_state(display), 1);   // on: desktop fullscreen, stored as 1
    EXPECT_TRUE(display.fullscreen);
    EXPECT_EQ(toggle_fullscreen_state(display), 0);   // off: stored as 0
    // Switching off returns 0 for storing, yet the live state keeps the kind 1, which the next
    // toggle needs.
    EXPECT_EQ(display.window_mode, 1);
    EXPECT_EQ(toggle_fullscreen_state(display), 1);   // on again: the remembered kind

    LiveDisplayState exclusive{true, 2};
    EXPECT_EQ(toggle_fullscreen_state(exclusive), 0); // first toggle from exclusive goes windowed
    EXPECT_EQ(toggle_fullscreen_state(exclusive), 2);
}

// Both arguments can be changed: the run option receives the decision, and a command-line choice
// is written back into the settings.
TEST(Widescreen, StartDecision) {
    Settings s;
    RunOptions o;
    decide_widescreen(s, o, false);
    EXPECT_EQ(o.widescreen, 1);

    Settings off;
    off.widescreen = false;
    RunOptions from_command_line;
    from_command_line.widescreen = 1;
    decide_widescreen(off, from_command_line, false);
    EXPECT_TRUE(off.widescreen);

    // The same default settings gave 1 above, so the 0 comes from the background flag alone.
    Settings background_default;
    RunOptions background;
    decide_widescreen(background_default, background, true);
    EXPECT_EQ(background.widescreen, 0);
}

} // namespace
