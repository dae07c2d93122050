/*
 * These tests run the input callbacks that the runtime asks for connected ports, button masks and
 * stick positions, and check what feeds them: bindings, controller slots, scripted presses, the
 * menu and the poll counters. Most of that state is shared by the whole process, so the fixture
 * resets it before each test and points the host services at its own test memory. Polls and VI
 * callbacks advance the clocks that scripted presses are timed by, so the number and order of
 * those calls decide which presses are active. The last test takes the full route, from command
 * line words to the pad record in game memory.
 */
#include "frontend/src/input/gamepad_assignment.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/input/input_callbacks.h"
#include "frontend/src/input/player_pads.h"
#include "frontend/src/input/poll_counters.h"
#include "frontend/src/input/scripted_input.h"
#include "frontend/src/settings/run_options.h"
#include "frontend/src/startup/input_audio_wiring.h"

#include "guestos/src/callbacks.h"
#include "runtime/src/guest_interface.h"
#include "tests/support/guest_call.h"
#include "tests/frontend/sdl_fixtures.h"
#include "tests/support/test_rdram.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The tests store the game mode here as 16 bits. The poll reads it as a signed number, so 0xFFFF
// comes back as -1.
constexpr uint32_t game_mode_address = 0x800A71C4u;

// Gives each test default run options, the keyboard on port 1, no held keys and fresh counters.
// Ports are numbered from 0 in the calls, so port 1 is index 0.
class InputCallbacks : public SdlControllers {
protected:
    void SetUp() override {
        SdlControllers::SetUp();
        run_options = RunOptions{};
        set_keyboard_player(0);
        set_controllers_always_four(false);
        reset_input_state();
        FakeKeyboard::release_all();
        HostServices services;
        services.rdram = rdram.base();
        set_host_services(services);
    }
    void TearDown() override {
        close_all_gamepads();
        // The services hold the address of this fixture's memory, which goes away with the
        // fixture, so they are emptied before the next test can use them.
        set_host_services({});
        SdlControllers::TearDown();
    }

    struct State {
        bool ok;
        uint16_t buttons;
        float x, y;
    };
    static State state(int port) {
        // The values start at zero, so a refused read compares as no buttons and a centred stick
        // unless the callback writes something.
        State s{};
        s.ok = input_get_state(port, &s.buttons, &s.x, &s.y);
        return s;
    }

    test_support::TestRdram rdram;
    FakeKeyboard keyboard;
};

TEST_F(InputCallbacks, WhichPortsAreConnected) {
    struct Case {
        const char* what;
        bool pad1_present, keyboard_enabled;
        int keyboard_player;
        bool always_four;
        bool connected[4];
    };
    // Port 1 follows pad1_present and nothing else: with it off, neither the keyboard on port 1
    // nor the four-controller setting connects that port. Ports 2 to 4 are connected by the
    // keyboard player, if the keyboard is enabled, or by the four-controller setting. With the
    // keyboard on port 3, for example, ports 1 and 3 answer.
    const Case cases[] = {
        {"defaults: port 1 only", true, true, 0, false, {true, false, false, false}},
        {"--no-controller, keyboard on port 1", false, true, 0, false, {false, false, false, false}},
        {"--no-controller, keyboard on port 2", false, true, 1, false, {false, true, false, false}},
        {"keyboard on port 3", true, true, 2, false, {true, false, true, false}},
        {"--no-keyboard, keyboard player 3", true, false, 2, false, {true, false, false, false}},
        {"controllers 4", true, true, 0, true, {true, true, true, true}},
        {"controllers 4 without port 1", false, false, 0, true, {false, true, true, true}},
    };
    for (const Case& c : cases) {
        run_options.pad1_present = c.pad1_present;
        run_options.keyboard_enabled = c.keyboard_enabled;
        set_keyboard_player(c.keyboard_player);
        set_controllers_always_four(c.always_four);
        for (int port = 0; port < 4; ++port) {
            EXPECT_EQ(input_is_connected(port), c.connected[port]) << c.what << ", port " << port + 1;
            EXPECT_EQ(input_get_connected_device(port), c.connected[port] ? 0x100000001ull : 0) << c.what;
            EXPECT_EQ(state(port).ok, c.connected[port]) << c.what << ", port " << port + 1;
        }
        // Four ports are numbered 0 to 3, so 4 and -1 have to be refused rather than used as an
        // index, even when all four are connected.
        EXPECT_FALSE(input_is_connected(4)) << c.what;
        EXPECT_FALSE(state(4).ok) << c.what;
        EXPECT_FALSE(state(-1).ok) << c.what;
    }
    EXPECT_EQ(rdram.read8(0x80168A51u), 4);
}

TEST_F(InputCallbacks, AltReturnIsTheFullscreenKeyNotStart) {
    FakeKeyboard::hold(SDL_SCANCODE_RETURN, true);
    EXPECT_EQ(state(0).buttons, 0x1000);
    FakeKeyboard::hold(SDL_SCANCODE_RALT, true);
    EXPECT_EQ(state(0).buttons, 0);
    FakeKeyboard::hold(SDL_SCANCODE_RALT, false);
    FakeKeyboard::hold(SDL_SCANCODE_LALT, true);
    EXPECT_EQ(state(0).buttons, 0);
    // A player on a controller is not the keyboard player: its Start stays.
    set_keyboard_player(1);
    // Return and Left Alt are still held, so the same rule applies after the keyboard has moved to
    // port 2.
    EXPECT_EQ(state(1).buttons, 0);
}

TEST_F(InputCallbacks, ScriptedPressesReachPortOneOnlyAndStickFlagsOverride) {
    // VI clock, start 0: active for VIs 0 to 11.
    ASSERT_TRUE(add_n64_press("0", 1, 0x10000)); // SL
    ASSERT_TRUE(add_n64_press("0", 1, 0x20000)); // SR
    ASSERT_TRUE(add_n64_press("0", 1, 0x8000));  // A
    ASSERT_TRUE(add_n64_press("0", 1, 0x80000)); // SD
    // Port 2 has to be connected before its empty reading can show that the presses stay on port
    // 1.
    set_controllers_always_four(true);
    State s = state(0);
    // The stick directions use bits above the 16-bit button mask: 0x10000, 0x20000 and 0x80000
    // move the stick and leave only 0x8000 among the buttons.
    EXPECT_EQ(s.buttons, 0x8000);
    EXPECT_EQ(s.x, 1.0f);  // right wins over left
    EXPECT_EQ(s.y, -1.0f);
    EXPECT_EQ(state(1).buttons, 0);

    // Holding Left on the keyboard is overridden by the press's full deflection.
    FakeKeyboard::hold(SDL_SCANCODE_LEFT, true);
    EXPECT_EQ(state(0).x, 1.0f);
    // Twelve callbacks take the VI clock from 0 to 12, just past the last active VI, so the held
    // Left key takes effect again.
    for (int i = 0; i < 12; ++i) on_vi();
    s = state(0);
    EXPECT_EQ(s.buttons, 0);
    EXPECT_EQ(s.x, -1.0f);
}

TEST_F(InputCallbacks, MenuBlocksHostInputButNotScriptedPresses) {
    // Starting from a copy of the current services keeps the memory set by the fixture; a new
    // object would drop it.
    HostServices services = host_services();
    services.menu_blocks_input = [] { return true; };
    set_host_services(services);
    FakeKeyboard::hold(SDL_SCANCODE_X, true);
    FakeKeyboard::hold(SDL_SCANCODE_UP, true);
    State s = state(0);
    EXPECT_TRUE(s.ok);
    EXPECT_EQ(s.buttons, 0);
    EXPECT_EQ(s.y, 0.0f);
    // With a start of 0 the press is already active before the first poll.
    ASSERT_TRUE(add_n64_press("0", 2, 0x1000));
    EXPECT_EQ(state(0).buttons, 0x1000);
}

TEST_F(InputCallbacks, PollCountsAndFollowsTheGameMode) {
    rdram.write16(game_mode_address, 3);
    input_poll();
    EXPECT_EQ(current_poll_count(), 1u);
    EXPECT_EQ(game_mode_entry_count(3), 1u);
    EXPECT_EQ(current_game_mode_mark().last_mode, 3);
    EXPECT_EQ(current_game_mode_mark().mode_poll, 1u);
    // The mode has not changed, so this second poll adds no entry and the mark stays on poll 1,
    // where mode 3 began.
    input_poll();
    EXPECT_EQ(game_mode_entry_count(3), 1u);
    EXPECT_EQ(current_game_mode_mark().mode_poll, 1u);

    // Mode 70 lies outside the 64 counters checked below. It still moves the mark, to poll 3, but
    // must not land in another counter, such as 6 if it wrapped at 64.
    rdram.write16(game_mode_address, 70);
    input_poll();
    EXPECT_EQ(current_game_mode_mark().last_mode, 70);
    EXPECT_EQ(current_game_mode_mark().mode_poll, 3u);
    rdram.write16(game_mode_address, 0xFFFF); // -1 as the game keeps it
    input_poll();
    EXPECT_EQ(current_game_mode_mark().last_mode, -1);
    // Coming back to mode 3 after 70 and -1 is a second entry, hence the count of 2 below.
    rdram.write16(game_mode_address, 3);
    input_poll();
    for (int m = 0; m < 64; ++m) {
        EXPECT_EQ(game_mode_entry_count(m), m == 3 ? 2u : 0u) << m;
    }
}

// This is at namespace scope so that the service's lambda can read it without a capture, and
// atomic because the polling thread reads it while the test changes it.
std::atomic<bool> pause_held{false};

TEST_F(InputCallbacks, PollHoldsTheGameWhileTheMenuPauses) {
    HostServices services = host_services();
    services.menu_pause_requested = [] { return pause_held.load(); };
    set_host_services(services);
    pause_held = true;
    std::atomic<bool> returned{false};
    testing::internal::CaptureStderr();
    // The poll blocks while the pause is requested, so it runs on a thread of its own and the test
    // stays free to end the pause.
    std::thread game([&] {
        input_poll();
        returned = true;
    });
    SDL_Delay(50);
    // This is an EXPECT because an early return would destroy a thread that has not been joined,
    // which ends the whole program.
    EXPECT_FALSE(returned.load());
    pause_held = false;
    // Joining before the log is read makes sure that both lines have been written.
    game.join();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("MENU game paused poll=1\n"), std::string::npos) << log;
    EXPECT_NE(log.find("MENU game continues poll=1\n"), std::string::npos) << log;
}

TEST_F(InputCallbacks, QuitReleasesAPausedPoll) {
    HostServices services = host_services();
    // The pause request never ends here, so only the quit request can let the poll return.
    services.menu_pause_requested = [] { return true; };
    services.quit_requested = [] { return true; };
    set_host_services(services);
    testing::internal::CaptureStderr();
    input_poll();
    testing::internal::GetCapturedStderr();
}

TEST_F(InputCallbacks, ControllersFillSlotsInPadOrderAndLeaveOnRemoval) {
    // A repeated digit or a fifth one makes the text invalid, and the previous order stays as it
    // was.
    parse_pad_order("1123");
    parse_pad_order("12345");
    EXPECT_EQ(run_options.pad_order[0], 0);
    EXPECT_EQ(run_options.pad_order[1], 1);
    // The digits are player numbers counted from 1: the first controller goes to player 2, slot 1,
    // and the second to player 1, slot 0.
    parse_pad_order("2143");

    testing::internal::CaptureStderr();
    VirtualPad first, second;
    ASSERT_GE(first.index(), 0) << SDL_GetError();
    EXPECT_EQ(open_gamepad(first.index()), 1);
    EXPECT_EQ(open_gamepad(first.index()), -1); // already in a slot
    EXPECT_EQ(open_gamepad(second.index()), 0);
    EXPECT_EQ(run_options.pad_instance_ids[1], SDL_JoystickInstanceID(first.joystick()));

    first.button(SDL_CONTROLLER_BUTTON_B, true);
    EXPECT_TRUE(input_is_connected(1));
    EXPECT_EQ(state(1).buttons, 0x0001); // B is C-Right
    EXPECT_EQ(state(0).buttons, 0);

    EXPECT_TRUE(remove_player_pad(SDL_JoystickInstanceID(first.joystick()), run_options.pad_instance_ids));
    // The first call has already cleared the slot, so the same instance id is no longer found.
    EXPECT_FALSE(remove_player_pad(SDL_JoystickInstanceID(first.joystick()), run_options.pad_instance_ids));
    EXPECT_FALSE(input_is_connected(1));
    EXPECT_EQ(run_options.pad_instance_ids[1], -1);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("GAMEPAD player=2 "), std::string::npos) << log;
    EXPECT_NE(log.find("GAMEPAD player=1 "), std::string::npos) << log;
    EXPECT_NE(log.find("GAMEPAD player=2 removed\n"), std::string::npos) << log;

    // The freed slot is the next one filled.
    VirtualPad third;
    testing::internal::CaptureStderr();
    // Slot 1 comes first in the order 2143 and is free again, while the second controller still
    // holds slot 0.
    EXPECT_EQ(open_gamepad(third.index()), 1);
    testing::internal::GetCapturedStderr();
}

TEST_F(InputCallbacks, AJoystickWithoutAControllerMappingGetsNoSlot) {
    const int index = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_UNKNOWN, 2, 2, 0);
    ASSERT_GE(index, 0) << SDL_GetError();
    // The test needs a joystick that SDL does not present as a game controller, so it has nothing
    // to check where SDL maps this one too.
    if (SDL_IsGameController(index)) GTEST_SKIP() << "this SDL maps every virtual joystick";
    EXPECT_EQ(open_gamepad(index), -1);
    EXPECT_EQ(run_options.pad_instance_ids[0], -1);
}

TEST_F(InputCallbacks, TraceWritesALineOnlyWhenTheInputChanges) {
    set_input_trace(true);
    rdram.write16(0x8015CE68u, 0x1234);
    testing::internal::CaptureStderr();
    state(0);
    state(0);
    FakeKeyboard::hold(SDL_SCANCODE_UP, true);
    state(0);
    const std::string log = testing::internal::GetCapturedStderr();
    // Three reads give two lines. The first is written even with everything at rest, the identical
    // second read adds nothing, and the third shows the stick in percent, 1.0 as 100.
    EXPECT_EQ(log,
              "INPUT poll=0 vi=0 host=0000 stick=0,0 game=1234 sw=0000 sw2=0000 sw3=0000 sw4=0000\n"
              "INPUT poll=0 vi=0 host=0000 stick=0,100 game=1234 sw=0000 sw2=0000 sw3=0000 sw4=0000\n");
}

TEST_F(InputCallbacks, RegisteredGroupsAnswerTheRuntime) {
    // The groups are told apart by position: input is the fourth and events the sixth, and the
    // others stay empty.
    guestos::set_callbacks({}, {}, {}, input_callbacks_group(), {}, events_callbacks_group(), {}, {});
    ASSERT_TRUE(add_n64_press("m3+1", 2, 0x1000)); // START one poll after the game enters mode 3
    rdram.write16(game_mode_address, 3);
    const guestos::InputCallbacks& input = guestos::input_callbacks();
    ASSERT_NE(input.unused, nullptr);
    input.unused();
    EXPECT_EQ(input.get_connected_device_info(0), 0x100000001ull);
    uint16_t buttons = 0;
    float x = 0, y = 0;
    input.poll_input(); // poll 1: the game enters mode 3
    ASSERT_TRUE(input.get_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0);
    input.poll_input();
    ASSERT_TRUE(input.get_input(0, &buttons, &x, &y));
    EXPECT_EQ(buttons, 0x1000);
    guestos::events_callbacks().vi_callback();
    EXPECT_EQ(current_vi_count(), 1u);
}

} // namespace

namespace {

// The road of a controller read: the game's libultra calls reach the runtime's shims,
// which ask the registered input callbacks; a scripted press on the command line shows
// up in the game's pad record with the stick shaped.
TEST_F(InputCallbacks, ScriptedPressReachesTheGameThroughTheControllerShims) {
    // The first word stands where the program name does. Both presses start at poll 2, and without
    // the keyboard port 1 takes its host input from the controller alone.
    std::vector<std::string> words = {"kestrune", "--press-poll", "2:START", "--press-poll", "2:SR", "--no-keyboard"};
    CommandLineExtras extras;
    std::string error;
    ASSERT_TRUE(parse_run_options(words, run_options, extras, scripted_option_parsers(), error)) << error;
    guestos::set_callbacks({}, {}, {}, input_callbacks_group(), {}, events_callbacks_group(), {}, {});

    VirtualPad pad;
    ASSERT_GE(pad.index(), 0) << SDL_GetError();
    testing::internal::CaptureStderr();
    ASSERT_EQ(open_gamepad(pad.index()), 0);
    testing::internal::GetCapturedStderr();
    pad.axis(SDL_CONTROLLER_AXIS_LEFTY, -32767); // port 1's own stick: full up

    // These are places in game memory for the port bit mask, the status records of 4 bytes per
    // port, and the pad records. They lie far enough apart not to overlap.
    constexpr uint32_t pattern = 0x80100000u, status = 0x80100010u, pads = 0x80100020u;
    recomp_context ctx = test_support::fresh_context();
    test_support::call_shim(osContInit_recomp, rdram, ctx, {0x80100100u, pattern, status});
    EXPECT_EQ(rdram.read8(pattern), 0x1);
    EXPECT_EQ(rdram.read16(status), 5);  // a controller
    EXPECT_EQ(rdram.read8(status + 2), 1); // with a pak
    EXPECT_EQ(rdram.read8(status + 4 + 3), 8); // port 2: no response

    // Each pair of start and get calls makes one poll, so the first pass shows the pad before the
    // presses and the next two show it with them.
    for (uint32_t poll = 1; poll <= 3; ++poll) {
        test_support::call_shim(osContStartReadData_recomp, rdram, ctx, {0x80100100u});
        test_support::call_shim(osContGetReadData_recomp, rdram, ctx, {pads});
        EXPECT_EQ(current_poll_count(), poll);
        const bool pressed = poll >= 2;
        // A pad record holds the buttons in its first two bytes, then x and y as signed bytes,
        // hence the casts. Before the press the stick points straight up and reaches 82.
        EXPECT_EQ(rdram.read16(pads), pressed ? 0x1000 : 0) << poll;
        // The scripted SR overrides x; y stays the controller's full up. Shaped to the
        // console's octagon: a diagonal reaches 69 on each axis.
        EXPECT_EQ(static_cast<int8_t>(rdram.read8(pads + 2)), pressed ? 69 : 0) << poll;
        EXPECT_EQ(static_cast<int8_t>(rdram.read8(pads + 3)), pressed ? 69 : 82) << poll;
    }
}

} // namespace
