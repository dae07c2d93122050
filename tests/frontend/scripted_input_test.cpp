/*
 * Checks presses that are scripted on the command line, from their text to their effect. The
 * option parsers turn words into entries in two shared lists, one for N64 buttons and one for host
 * keys and pads, and the tests clear a list before they count its entries. The clock tests then
 * advance time by hand, with input_poll for polls and on_vi for frames, and look at which presses
 * are active. The host tests call host_presses_tick before on_vi in each round, so the loop
 * counter equals the clock reading that the tick sees.
 */
#include "frontend/src/input/gamepad_assignment.h"
#include "frontend/src/input/held_keys.h"
#include "frontend/src/input/host_press_sender.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/input/input_callbacks.h"
#include "frontend/src/input/player_pads.h"
#include "frontend/src/input/poll_counters.h"
#include "frontend/src/input/scripted_host_presses.h"
#include "frontend/src/input/scripted_input.h"
#include "frontend/src/input/virtual_pad_attach.h"
#include "frontend/src/startup/command_line.h"
#include "frontend/src/startup/input_audio_wiring.h"

#include "tests/frontend/sdl_fixtures.h"
#include "tests/support/test_rdram.h"

#include <gtest/gtest.h>

namespace {

// Runs the option pass over the words with this file's parsers.
bool parse(std::vector<std::string> words, std::string& error) {
    // The words are laid out like argv, so the program name has to come first.
    words.insert(words.begin(), "kestrune");
    RunOptions options;
    CommandLineExtras extras;
    return parse_run_options(words, options, extras, scripted_option_parsers(), error);
}

TEST(PressTime, TextForms) {
    struct Case {
        const char* text;
        // The unit the option asks for: 0 seconds, 1 frames, 2 polls. A text that starts with m
        // turns it into 3, time counted from the entry into a mode.
        int unit;
        bool ok;
        double start;
        int unit_out, mode, occurrence;
    };
    // The number is read from the front and the rest ignored, so "7.25abc" gives 7.25 and "x"
    // gives 0. In "m3#2+10" the mode is 3, the entry is the second and the start is 10. Without #
    // the entry is 1, without + the start is 0. Modes run from 0 to 63, entries from 1.
    const Case cases[] = {
        {"1.5", 0, true, 1.5, 0, -1, 1},
        {"120", 1, true, 120, 1, -1, 1},
        {"x", 2, true, 0, 2, -1, 1},
        {"7.25abc", 2, true, 7.25, 2, -1, 1},
        {"m3#2+10", 2, true, 10, 3, 3, 2},
        {"m5", 1, true, 0, 3, 5, 1},
        {"m63+0.5", 2, true, 0.5, 3, 63, 1},
        {"m", 2, true, 0, 3, 0, 1},
        {"", 2, false, 0, 0, 0, 0},
        {"m64", 2, false, 0, 0, 0, 0},
        {"m3#0", 2, false, 0, 0, 0, 0},
        {"m3#-2", 2, false, 0, 0, 0, 0},
        {"m-1", 2, false, 0, 0, 0, 0},
        {"m99999999999999999999", 2, false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // None of the cases expects -7, so an output that was not written shows up.
        double start = -7;
        int unit = -7, mode = -7, occurrence = -7;
        EXPECT_EQ(parse_press_time(c.text, c.unit, start, unit, mode, occurrence), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_EQ(start, c.start) << c.text;
        EXPECT_EQ(unit, c.unit_out) << c.text;
        EXPECT_EQ(mode, c.mode) << c.text;
        EXPECT_EQ(occurrence, c.occurrence) << c.text;
    }
}

TEST(ScriptedOptions, N64PressItems) {
    struct Case {
        std::vector<std::string> words;
        bool ok;
        const char* error;
        size_t presses;
    };
    // In the last case 10..20/5 stands for 10, 15 and 20, both ends included; with the single
    // press that makes 4.
    const Case cases[] = {
        {{"--press", "1.5:A"}, true, "", 1},
        {{"--press", "5:a"}, false, n64_press_usage, 0},
        {{"--press", "5"}, false, n64_press_usage, 0},
        {{"--press-frame", "m64:A"}, false, bad_press_time_text, 0},
        {{"--press-poll", "m3#0:A"}, false, bad_press_time_text, 0},
        {{"--press-poll", "x:A"}, true, "", 1},
        {{"--press-frame", "10..20/5:START", "--press", "1:SL"}, true, "", 4},
    };
    for (const Case& c : cases) {
        // The parsers append to a list shared by the whole process, so each count has to start
        // from an empty one.
        scripted_presses().clear();
        std::string error;
        EXPECT_EQ(parse(c.words, error), c.ok) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(error, c.error) << c.words[0] << " " << c.words[1];
        EXPECT_EQ(scripted_presses().size(), c.presses) << c.words[0] << " " << c.words[1];
    }
    scripted_presses().clear();
    std::string error;
    ASSERT_TRUE(parse({"--press-poll", "m3#2+10:CD", "--press", "1.5:A", "--press-frame", "10..20/5:SU"}, error));
    ASSERT_EQ(scripted_presses().size(), 5u);
    const ScriptedPress& mode_press = scripted_presses()[0];
    EXPECT_EQ(mode_press.mask, 0x0004u);
    EXPECT_EQ(mode_press.unit, 3);
    EXPECT_EQ(mode_press.mode, 3);
    EXPECT_EQ(mode_press.occurrence, 2);
    EXPECT_EQ(mode_press.start, 10);
    EXPECT_EQ(scripted_presses()[1].unit, 0);
    EXPECT_EQ(scripted_presses()[1].start, 1.5);
    // Entries keep the order of the command line: the first two options fill 0 and 1, and the
    // range fills 2 to 4 with starts 10, 15 and 20.
    EXPECT_EQ(scripted_presses()[4].start, 20);
    EXPECT_EQ(scripted_presses()[4].mask, 0x40000u);
}

TEST(ScriptedOptions, ButtonNames) {
    // Buttons take the low 16 bits and the four stick directions the bits above them. Names must
    // match exactly, in capitals, and an unknown name gives 0.
    const std::pair<const char*, uint32_t> names[] = {
        {"A", 0x8000},  {"B", 0x4000},  {"Z", 0x2000},   {"START", 0x1000}, {"DU", 0x0800},  {"DD", 0x0400},
        {"DL", 0x0200}, {"DR", 0x0100}, {"L", 0x0020},   {"R", 0x0010},     {"CU", 0x0008},  {"CD", 0x0004},
        {"CL", 0x0002}, {"CR", 0x0001}, {"SL", 0x10000}, {"SR", 0x20000},   {"SU", 0x40000}, {"SD", 0x80000},
        {"a", 0},       {"Start", 0},   {"", 0},         {"A ", 0},
    };
    for (const auto& [name, mask] : names) EXPECT_EQ(n64_button_mask(name), mask) << name;
}

TEST(ScriptedOptions, HostPressItems) {
    struct Case {
        const char* option;
        const char* value;
        bool ok;
        // kind is 0 for a key, 1 for a pad button, 2 for an axis pushed to the positive side or a
        // trigger, and 3 for an axis pushed to the negative side. pad counts from 0, so @2 is
        // stored as 1, and no @ means the first pad.
        int unit, kind, code, pad;
    };
    // Only a minus sign picks the negative side, so RYX counts like RY+, while the longer LXY- is
    // refused. Pads @1 to @4 are the valid range, which is why @0 and @5 fail. A lower-case letter
    // is stored as its capital: a gives 65.
    const Case cases[] = {
        {"--key-press", "120:a", true, 1, 0, 65, 0},
        {"--key-press", "120:7", true, 1, 0, '7', 0},
        {"--key-poll", "5:RETURN", true, 2, 0, 13, 0},
        {"--key-press", "5:LSHIFT", true, 1, 0, 160, 0},
        {"--key-press", "5:PGDN", true, 1, 0, 34, 0},
        {"--key-press", "m2#3+4:ESCAPE", true, 3, 0, 27, 0},
        {"--key-press", "5:F2", true, 1, 0, 113, 0},
        {"--key-press", "5:F4", true, 1, 0, 115, 0},
        {"--key-press", "5:F12", false, 0, 0, 0, 0},
        {"--key-press", "5:ab", false, 0, 0, 0, 0},
        {"--key-press", "5:-", false, 0, 0, 0, 0},
        {"--key-press", "5", false, 0, 0, 0, 0},
        {"--key-press", "m64:A", false, 0, 0, 0, 0},
        {"--pad-press", "60:LX-@2", true, 1, 3, 0, 1},
        {"--pad-press", "60:LX-@5", false, 0, 0, 0, 0},
        {"--pad-press", "60:A@0", false, 0, 0, 0, 0},
        {"--pad-poll", "3:LT", true, 2, 2, 4, 0},
        {"--pad-press", "3:RY+", true, 1, 2, 3, 0},
        {"--pad-press", "3:RYX", true, 1, 2, 3, 0},
        {"--pad-press", "3:LB@4", true, 1, 1, 9, 3},
        {"--pad-press", "3:DR", true, 1, 1, 14, 0},
        {"--pad-press", "3:GUIDE", true, 1, 1, 5, 0},
        {"--pad-press", "3:LXY-", false, 0, 0, 0, 0},
        {"--pad-press", "3:Q", false, 0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        scripted_host_presses().clear();
        std::string error;
        EXPECT_EQ(parse({c.option, c.value}, error), c.ok) << c.option << " " << c.value;
        if (!c.ok) {
            EXPECT_EQ(error, host_press_usage) << c.option << " " << c.value;
            // A refused item must leave no half-made entry behind.
            EXPECT_TRUE(scripted_host_presses().empty()) << c.option << " " << c.value;
            continue;
        }
        ASSERT_EQ(scripted_host_presses().size(), 1u) << c.option << " " << c.value;
        const ScriptedHostPress& p = scripted_host_presses()[0];
        EXPECT_EQ(p.unit, c.unit) << c.option << " " << c.value;
        EXPECT_EQ(p.kind, c.kind) << c.option << " " << c.value;
        EXPECT_EQ(p.code, c.code) << c.option << " " << c.value;
        EXPECT_EQ(p.pad, c.pad) << c.option << " " << c.value;
        EXPECT_FALSE(p.active);
    }
}

TEST(ScriptedClock, ModePressWaitsForTheNthEntryIntoTheMode) {
    test_support::TestRdram rdram;
    HostServices services;
    services.rdram = rdram.base();
    set_host_services(services);
    ASSERT_TRUE(add_n64_press("m3#2+10", 2, 0x0004));
    // The clock reads the current mode as a 16-bit value at this address in the emulated memory.
    constexpr uint32_t mode_address = 0x800A71C4u;

    // One poll in the given mode. The mode is written first, because the poll is what notices a
    // change of mode and moves the clock.
    auto poll_in_mode = [&](int mode) {
        rdram.write16(mode_address, static_cast<uint16_t>(mode));
        input_poll();
        return active_scripted_flags();
    };
    // First entry into mode 3: the press never fires.
    for (int i = 0; i < 30; ++i) EXPECT_EQ(poll_in_mode(3), 0u) << i;
    // Leaving for another mode is what makes the next poll in mode 3 count as a new entry.
    EXPECT_EQ(poll_in_mode(1), 0u);
    // Second entry: polls 10 to 21 after it.
    std::vector<int> active_offsets;
    // Offset 0 is the poll that enters the mode. With a start of 10 and a hold of 12 the press
    // covers offsets 10 to 21.
    for (int offset = 0; offset < 40; ++offset)
        if (poll_in_mode(3)) active_offsets.push_back(offset);
    ASSERT_EQ(active_offsets.size(), 12u);
    EXPECT_EQ(active_offsets.front(), 10);
    EXPECT_EQ(active_offsets.back(), 21);
    // A third entry does not fire it again.
    poll_in_mode(1);
    for (int offset = 0; offset < 30; ++offset) EXPECT_EQ(poll_in_mode(3), 0u);
    // rdram is a local object, so the shared services must drop their pointer to it before it is
    // destroyed.
    set_host_services({});
}

TEST(ScriptedClock, SecondsClockRunsFromProcessStart) {
    const double now = press_clock(0, -1, 1);
    EXPECT_GE(now, 0.0);
    // A press given in seconds is held for 0.2, and one given in frames for 12.
    EXPECT_EQ(press_hold(0), 0.2);
    EXPECT_EQ(press_hold(1), 12.0);
    ASSERT_TRUE(add_n64_press("100000", 0, 0x8000));
    // One press lies far ahead and the other ended long ago: if now is 0.5, it starts at -9.5 and
    // ends at -9.3. Neither may be active.
    ASSERT_TRUE(add_n64_press(std::to_string(now - 10), 0, 0x4000));
    EXPECT_EQ(active_scripted_flags(), 0u);
    // A mode that has not been entered reads as a time far below zero, so no ordinary start time
    // has been reached.
    EXPECT_EQ(press_clock(3, 5, 1), -1000000000.0);
}

using HostPresses = SdlControllers;

// Empties the SDL queue and keeps only the key events, in order; events of other types are
// dropped.
std::vector<SDL_Event> drain_key_events() {
    std::vector<SDL_Event> events;
    SDL_Event e;
    while (SDL_PollEvent(&e))
        if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) events.push_back(e);
    return events;
}

TEST_F(HostPresses, KeyGoesDownAtItsTimeAndUpTwelveUnitsLater) {
    std::string error;
    ASSERT_TRUE(parse({"--key-press", "100:RETURN", "--key-press", "10:a"}, error));
    // Throws away key events queued earlier, so the first round sees only what its own tick sends.
    drain_key_events();
    for (int vi = 0; vi < 200; ++vi) {
        host_presses_tick();
        const std::vector<SDL_Event> events = drain_key_events();
        const bool held = injected_key_down(SDL_SCANCODE_RETURN);
        // RETURN goes down at 100 and up at 100 + 12. Exactly one event in each of these rounds
        // also shows that the key is not sent again while it is held.
        if (vi == 100 || vi == 112) {
            ASSERT_EQ(events.size(), 1u) << vi;
            EXPECT_EQ(events[0].type, vi == 100 ? SDL_KEYDOWN : SDL_KEYUP);
            EXPECT_EQ(events[0].key.keysym.scancode, SDL_SCANCODE_RETURN);
            EXPECT_EQ(events[0].key.repeat, 0);
        } else if (vi != 10 && vi != 22) {
            // Rounds 10 and 22 are left out because the events of the A key fall there; that key
            // is followed through key_held below.
            EXPECT_TRUE(events.empty()) << vi;
        }
        EXPECT_EQ(held, vi >= 100 && vi < 112) << vi;
        EXPECT_EQ(key_held(SDL_SCANCODE_A), vi >= 10 && vi < 22) << vi;
        on_vi();
    }
}

TEST_F(HostPresses, APressWhoseSpanHasPassedSendsNothing) {
    std::string error;
    ASSERT_TRUE(parse({"--key-press", "5:SPACE"}, error));
    // The clock moves to 20 without a tick, past the span from 5 to 16. The first tick must then
    // send neither the down nor the up event.
    for (int vi = 0; vi < 20; ++vi) on_vi();
    drain_key_events();
    host_presses_tick();
    EXPECT_TRUE(drain_key_events().empty());
    EXPECT_FALSE(key_held(SDL_SCANCODE_SPACE));
}

TEST_F(HostPresses, VirtualPadAxisAndButtons) {
    std::string error;
    // The third press names pad 3, but only two pads are attached, so it has no pad to act on.
    ASSERT_TRUE(parse({"--pad-press", "60:LX-@2", "--pad-press", "3:A", "--pad-press", "3:B@3"}, error));
    testing::internal::CaptureStderr();
    attach_virtual_pads(2, open_gamepad_entry);
    const std::string log = testing::internal::GetCapturedStderr();
    ASSERT_EQ(virtual_pads.size(), 2u) << log;
    EXPECT_NE(log.find("VIRTUAL PAD 1 index=0 attached\n"), std::string::npos) << log;
    EXPECT_NE(log.find("VIRTUAL PAD 2 index=1 attached\n"), std::string::npos) << log;
    EXPECT_NE(log.find("GAMEPAD player=2 "), std::string::npos) << log;

    SDL_GameController* second = player_pads[1].load();
    SDL_GameController* first = player_pads[0].load();
    ASSERT_NE(second, nullptr);
    ASSERT_NE(first, nullptr);
    for (int vi = 0; vi < 80; ++vi) {
        host_presses_tick();
        // SDL takes over the new state of a virtual pad only on an update; without it the getters
        // would return the old values.
        SDL_GameControllerUpdate();
        // @2 is the second pad. Its stick is fully left from 60 to 71 and must return to the
        // centre at 72.
        EXPECT_EQ(SDL_GameControllerGetAxis(second, SDL_CONTROLLER_AXIS_LEFTX), vi >= 60 && vi < 72 ? -32768 : 0) << vi;
        EXPECT_EQ(SDL_GameControllerGetButton(first, SDL_CONTROLLER_BUTTON_A), vi >= 3 && vi < 15) << vi;
        // The press meant for the absent third pad must not land on another one.
        EXPECT_EQ(SDL_GameControllerGetButton(second, SDL_CONTROLLER_BUTTON_B), 0) << vi;
        // 65 lies inside the hold from 60 to 71, so the full path through the runtime's callback
        // is read while the stick is pushed. Player index 1 is the second pad.
        if (vi == 65) {
            float x = 0, y = 0;
            uint16_t buttons = 0;
            ASSERT_TRUE(input_get_state(1, &buttons, &x, &y));
            EXPECT_NEAR(x, -1.0f, 0.0001f); // -32768 / 32767: the runtime's stick shaping clamps it
        }
        on_vi();
    }
    close_all_gamepads();
    for (SDL_Joystick* pad : virtual_pads) SDL_JoystickClose(pad);
    // Closing leaves the stored pointers dangling, so the shared list is emptied for the tests
    // that follow.
    virtual_pads.clear();
}

} // namespace
