/*
 * These tests check how a binding table is read from text and written back to it, and how it turns
 * held keys and controller inputs into an N64 button mask and a stick position. The text cases lay
 * a string map over the default table and compare the outcome. The evaluation cases move a virtual
 * SDL controller and a fake keyboard, then take one reading through a shared helper. Whatever a
 * test presses stays pressed until the test changes it, so the order of steps inside a test
 * matters.
 */
#include "frontend/src/input/input_bindings.h"

#include "tests/frontend/sdl_fixtures.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

struct Reading {
    uint16_t buttons = 0;
    float x = 0, y = 0;
};

Reading evaluate(const BindingTable& table, SDL_GameController* pad, bool keyboard) {
    Reading r;
    evaluate_bindings(table, pad, keyboard, r.buttons, r.x, r.y);
    return r;
}

TEST(BindingText, LoadOverlaysKeysPadsAndDeadZone) {
    // Only the A keys, the Z pad names and the dead zone are compared. A case that touches one of
    // them expects defaults for the other two, which shows that loading overlays the table instead
    // of replacing it.
    struct Case {
        std::map<std::string, std::string> map;
        std::vector<SDL_Scancode> a_keys;
        std::vector<std::string> z_pads;
        int deadzone;
    };
    const std::vector<SDL_Scancode> default_a = {SDL_SCANCODE_X, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_SPACE};
    const std::vector<std::string> default_z = {"back", "+lefttrigger"};
    // The dead zone is clamped to 0 through 60 after parsing, so "75" gives 60 and "-5" gives 0.
    // The value 4294967301 is 2^32 + 5: cut down to 32 bits it would pass as 5, so the expected 60
    // proves that the range is checked first. The last case shows that the dot and the exact case
    // of the control name are both needed.
    const Case cases[] = {
        // Empty pieces are dropped, blanks belong to the name.
        {{{"key.A", "Left Shift,,Space"}}, {SDL_SCANCODE_LSHIFT, SDL_SCANCODE_SPACE}, default_z, 15},
        // An unknown key name is dropped silently.
        {{{"key.A", "Nonsense,Q"}}, {SDL_SCANCODE_Q}, default_z, 15},
        {{{"key.A", ""}}, {}, default_z, 15},
        // Controller names are kept as given, without any check.
        {{{"pad.Z", "x,,+nothing"}}, default_a, {"x", "+nothing"}, 15},
        {{{"deadzone", "75"}}, default_a, default_z, 60},
        {{{"deadzone", "-5"}}, default_a, default_z, 0},
        {{{"deadzone", "22abc"}}, default_a, default_z, 22},
        // Numbers past the range of an int are still above 60 or below 0.
        {{{"deadzone", "99999999999999999999"}}, default_a, default_z, 60},
        {{{"deadzone", "4294967301"}}, default_a, default_z, 60},
        {{{"deadzone", "-99999999999999999999"}}, default_a, default_z, 0},
        {{{"keyA", "Q"}, {"key.a", "Q"}}, default_a, default_z, 15},
    };
    for (const Case& c : cases) {
        // Loading changes the table in place, so each case needs fresh defaults or it would
        // inherit the changes of the one before.
        BindingTable table = default_bindings();
        load_bindings(table, c.map);
        EXPECT_EQ(table.keys["A"], c.a_keys) << c.map.begin()->first << "=" << c.map.begin()->second;
        EXPECT_EQ(table.pads["Z"], c.z_pads) << c.map.begin()->first << "=" << c.map.begin()->second;
        EXPECT_EQ(table.deadzone, c.deadzone) << c.map.begin()->first << "=" << c.map.begin()->second;
    }
}

TEST(BindingText, StoringTheDefaultsWritesEveryControlAndTheDeadZone) {
    std::map<std::string, std::string> map;
    store_bindings(default_bindings(), map);
    // 18 controls with a key entry and a pad entry each, plus the dead zone: 18 * 2 + 1 = 37.
    EXPECT_EQ(map.size(), 37u);
    EXPECT_EQ(map["key.A"], "X,Left Shift,Space");
    EXPECT_EQ(map["pad.A"], "rightshoulder,+righttrigger");
    EXPECT_EQ(map["key.START"], "Return");
    EXPECT_EQ(map["pad.CD"], "a,+righty");
    // The count has to come before the lookup, because operator[] on a map inserts an empty string
    // and would hide a missing entry.
    EXPECT_EQ(map.count("pad.R"), 1u);
    EXPECT_EQ(map["pad.R"], "");
    EXPECT_EQ(map["deadzone"], "15");

    // The text form reads back into the same table.
    BindingTable back;
    load_bindings(back, map);
    const BindingTable defaults = default_bindings();
    EXPECT_EQ(back.keys, defaults.keys);
    // Loading creates an empty list for a control stored as "", while the defaults may have no
    // entry for it. An absent entry is therefore taken as an empty list, which a comparison of the
    // whole maps would not do.
    for (const N64Control& c : n64_control_labels())
        EXPECT_EQ(back.pads[c.id], defaults.pads.count(c.id) ? defaults.pads.at(c.id) : std::vector<std::string>{}) << c.id;
}

TEST(BindingText, LabelsForThePages) {
    const BindingTable table = default_bindings();
    // This must be an ASSERT, since the lines below index entries 0 and 17.
    ASSERT_EQ(n64_control_labels().size(), 18u);
    EXPECT_STREQ(n64_control_labels()[0].id, "SU");
    EXPECT_STREQ(n64_control_labels()[17].id, "DR");
    EXPECT_EQ(gamepad_binding_label(table, "A"), "RB, RT");
    EXPECT_EQ(gamepad_binding_label(table, "CU"), "Y, Right stick up");
    EXPECT_EQ(gamepad_binding_label(table, "R"), "-");
    EXPECT_EQ(keyboard_binding_text(table, "A"), "X,Left Shift,Space");
    EXPECT_EQ(keyboard_binding_text(table, "nothing"), "");
    EXPECT_STREQ(game_action_label("CD"), "Shoot / Jump / Block");
    EXPECT_STREQ(game_action_label("SL"), "Move");
    EXPECT_STREQ(game_action_label("START"), "Start / Menus");
    EXPECT_STREQ(game_action_label("B"), "");
}

using BindingEvaluation = SdlControllers;

TEST_F(BindingEvaluation, StickDeadZoneIsAThresholdNotARescale) {
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr) << SDL_GetError();
    const BindingTable table = default_bindings();
    struct Case {
        double up;
        float y;
    };
    // The default dead zone is 15 percent and a push of exactly 0.15 still reads 0. Just above it,
    // 0.16 reads 0.16; a rescale would give (0.16 - 0.15) / 0.85, about 0.01. SDL counts down as
    // positive on the Y axis, hence the minus sign when pushing up.
    for (const Case& c : {Case{0.15, 0.0f}, Case{0.10, 0.0f}, Case{0.16, 0.16f}, Case{1.0, 1.0f}}) {
        pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -axis_value(c.up));
        const Reading r = evaluate(table, pad.controller(), false);
        EXPECT_NEAR(r.y, c.y, 0.001) << "pushed up by " << c.up;
        EXPECT_EQ(r.x, 0.0f);
        EXPECT_EQ(r.buttons, 0);
    }
}

TEST_F(BindingEvaluation, KeysGiveFullDeflectionAndTheAnalogStickOverridesThem) {
    FakeKeyboard keyboard;
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr) << SDL_GetError();
    const BindingTable table = default_bindings();

    FakeKeyboard::hold(SDL_SCANCODE_UP, true);
    EXPECT_EQ(evaluate(table, nullptr, true).y, 1.0f);
    FakeKeyboard::hold(SDL_SCANCODE_DOWN, true);
    EXPECT_EQ(evaluate(table, nullptr, true).y, 0.0f);  // opposite keys cancel
    FakeKeyboard::hold(SDL_SCANCODE_DOWN, false);

    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, axis_value(0.5));  // stick half down while Up is held
    // Up alone gives 1.0 and the stick -0.5. The result is the stick's value, not the sum of 0.5.
    EXPECT_NEAR(evaluate(table, pad.controller(), true).y, -0.5f, 0.001);
    // Without the keyboard the key does not count at all.
    FakeKeyboard::hold(SDL_SCANCODE_LEFT, true);
    EXPECT_EQ(evaluate(table, pad.controller(), false).x, 0.0f);
    // The controller's X axis is at rest, so it leaves the key's full deflection in place: the
    // override works for each axis separately.
    EXPECT_EQ(evaluate(table, pad.controller(), true).x, -1.0f);
}

TEST_F(BindingEvaluation, ControllerInputsPressButtons) {
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr) << SDL_GetError();
    const BindingTable table = default_bindings();
    struct Case {
        // The action is stored as a function so that it runs after the loop has put the pad back
        // to rest, not while the table is being built.
        const char* what;
        std::function<void()> apply;
        uint16_t buttons;
    };
    const Case cases[] = {
        {"nothing", [] {}, 0},
        {"right trigger past half", [&] { pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, axis_value(0.6)); }, 0x8000},
        {"right trigger below half", [&] { pad.axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, axis_value(0.4)); }, 0},
        {"right stick down past half", [&] { pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, axis_value(0.6)); }, 0x0004},
        {"right stick up past half", [&] { pad.axis(SDL_CONTROLLER_AXIS_RIGHTY, -axis_value(0.6)); }, 0x0008},
        {"A button", [&] { pad.button(SDL_CONTROLLER_BUTTON_A, true); }, 0x0004},
        {"back and start", [&] {
             pad.button(SDL_CONTROLLER_BUTTON_BACK, true);
             pad.button(SDL_CONTROLLER_BUTTON_START, true);
         }, 0x3000},
        {"d-pad left", [&] { pad.button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true); }, 0x0200},
    };
    for (const Case& c : cases) {
        // The pad is shared by the cases and keeps its state. Without this reset, Back and Start
        // would still be held in the d-pad case and give 0x3200 instead of 0x0200.
        for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; ++a) pad.axis(static_cast<SDL_GameControllerAxis>(a), 0);
        for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; ++b) pad.button(static_cast<SDL_GameControllerButton>(b), false);
        c.apply();
        EXPECT_EQ(evaluate(table, pad.controller(), false).buttons, c.buttons) << c.what;
    }
}

TEST_F(BindingEvaluation, BindingNamesSdlDoesNotKnowNeverPress) {
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr) << SDL_GetError();
    BindingTable table = default_bindings();
    // Loading keeps these names unchecked, so evaluation is what has to ignore them. The lone "-"
    // is a sign with no axis name after it.
    load_bindings(table, {{"pad.B", "bogus,+bogusaxis,-"}, {"pad.SU", "+nothing"}});
    for (int b = 0; b < 15; ++b) pad.button(static_cast<SDL_GameControllerButton>(b), false);
    // A full push right goes through a binding that was not replaced, which shows that the unknown
    // names do not stop the remaining controls from being read.
    pad.axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    const Reading r = evaluate(table, pad.controller(), false);
    EXPECT_EQ(r.buttons & 0x4000, 0);
    EXPECT_EQ(r.y, 0.0f);
    EXPECT_EQ(r.x, 1.0f);
}

TEST_F(BindingEvaluation, CaptureNamesTheFirstHeldInput) {
    VirtualPad pad;
    ASSERT_NE(pad.controller(), nullptr) << SDL_GetError();
    EXPECT_EQ(pressed_gamepad_input_name(nullptr), "");
    EXPECT_EQ(pressed_gamepad_input_name(pad.controller()), "");
    // The limit is exclusive: -24001 counts as held and -24000 does not. The sign of the axis
    // becomes the prefix of the name.
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -24001);
    EXPECT_EQ(pressed_gamepad_input_name(pad.controller()), "-rightx");
    pad.axis(SDL_CONTROLLER_AXIS_RIGHTX, -24000);
    EXPECT_EQ(pressed_gamepad_input_name(pad.controller()), "");
    pad.axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, 30000);
    // The trigger is past the limit as well, yet the shoulder button is the one named, so buttons
    // take precedence over axes.
    pad.button(SDL_CONTROLLER_BUTTON_LEFTSHOULDER, true);
    EXPECT_EQ(pressed_gamepad_input_name(pad.controller()), "leftshoulder");
}

} // namespace
