/*
 * One test takes the input settings through the three places that can change them, in the order
 * the program meets them: the settings at start, the command line, and the menu. After each step
 * it reads the live bindings, the keyboard player, the controller count setting and the cheats.
 * That state is shared, so each step starts from what the previous one left.
 */
#include "frontend/src/input/cheats.h"
#include "frontend/src/input/gamepad_assignment.h"
#include "frontend/src/input/input_bindings.h"
#include "frontend/src/startup/apply_settings.h"
#include "frontend/src/startup/input_settings_effects.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

namespace {

TEST(InputSettingsEffects, SettingsAtStartThenTheCommandLineThenTheMenu) {
    SettingsEffects effects;
    fill_input_settings_effects(effects);
    Settings settings;
    settings.cheats = {"baby_mode", "max_speed"};
    settings.other_keys = {{"key.A", "Q"}, {"deadzone", "30"}, {"keyboard_player", "3"}, {"controllers", "4"}};
    RunOptions options;
    CommandLineExtras extras;
    testing::internal::CaptureStderr();
    apply_settings_at_start(settings, extras, options, effects);
    EXPECT_EQ(live_bindings().keys["A"], std::vector<SDL_Scancode>{SDL_SCANCODE_Q});
    EXPECT_EQ(live_bindings().deadzone, 30);
    // Players are counted from 1 in the settings and from 0 in the program, so "3" becomes 2.
    EXPECT_EQ(keyboard_player(), 2);
    EXPECT_TRUE(controllers_always_four());
    // Only one of the two names asked for ends up enabled; "max_speed" is dropped.
    EXPECT_EQ(enabled_cheats(), std::set<std::string>{"baby_mode"});

    // 9 is beyond the last player and is clamped to the fourth, index 3.
    extras.keyboard_player = 9;
    extras.controllers = 1;
    extras.cheats = {"rooftop"};
    apply_command_line_overrides(extras, options, effects);
    EXPECT_EQ(keyboard_player(), 3);
    EXPECT_FALSE(controllers_always_four());
    EXPECT_EQ(enabled_cheats(), std::set<std::string>{"rooftop"});

    // From the menu: the bindings start again from the defaults.
    TempFolder dir;
    Settings edited = settings;
    edited.other_keys = {{"key.B", "Space"}, {"keyboard_player", "1"}};
    edited.cheats = {};
    LiveDisplayState display;
    apply_settings(settings, display, edited, options, effects, dir / "kestrune.ini");
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(live_bindings().keys["A"], default_bindings().keys["A"]);
    EXPECT_EQ(live_bindings().keys["B"], std::vector<SDL_Scancode>{SDL_SCANCODE_SPACE});
    // The edited settings have no dead zone entry, so the earlier 30 goes back to the default 15.
    EXPECT_EQ(live_bindings().deadzone, 15);
    EXPECT_EQ(keyboard_player(), 0);
    EXPECT_TRUE(enabled_cheats().empty());
}

} // namespace
