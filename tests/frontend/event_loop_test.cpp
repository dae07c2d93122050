/*
 * Checks controller removal across threads, the handling of single SDL events, what follows when
 * the in-game menu closes, and scripted key presses. The loop tests hand events to
 * handle_loop_event, menu results to handle_menu_close, or run a whole event_loop_pass, with
 * EventLoopServices filled by fakes that count calls instead of touching a window or process.
 * Those counters and the quit_requested and widescreen_changed flags outlive a single test, so
 * SetUp has to reset them before a test reads them. The last test runs the whole loop in a child
 * process, because that loop ends the process.
 */
#include "frontend/src/input/held_keys.h"
#include "frontend/src/input/host_press_sender.h"
#include "frontend/src/input/player_pads.h"
#include "frontend/src/startup/event_loop.h"
#include "frontend/src/startup/frontend_flags.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Turns a number into a pointer that is compared and stored but must never be dereferenced or
// passed to SDL; that is why these tests close through record_close.
SDL_GameController* fake_pad(uintptr_t n) { return reinterpret_cast<SDL_GameController*>(n); }

// Atomic because record_close runs on the removing thread while the test thread and the game
// thread read the count.
std::atomic<int> closes{0};
std::atomic<SDL_GameController*> last_closed{nullptr};
// Stores the pointer before raising the count, so a reader that sees the new count also sees which
// controller was closed.
void record_close(SDL_GameController* controller) {
    last_closed.store(controller);
    closes.fetch_add(1);
}

// Two flags fix the interleaving: holding says the game thread has its pointer while its
// PlayerPadUse is alive, and release lets that use end. In between, the removal must already have
// emptied the slot but not yet closed the controller.
TEST(PlayerPads, RemovalWaitsForUsesThatMayHoldTheController) {
    // Instance ids by slot, with -1 for an empty one. Removing id 9 therefore hits slot 1, whose
    // controller is 0x2000, and must leave slot 0 with id 7 and 0x1000 alone.
    int ids[4] = {7, 9, -1, -1};
    player_pads[0].store(fake_pad(0x1000));
    player_pads[1].store(fake_pad(0x2000));

    std::atomic<bool> holding{false}, release{false};
    SDL_GameController* seen = nullptr;
    std::thread game_thread([&] {
        PlayerPadUse use;
        // A plain pointer is enough here: it is written before holding is set and read by the test
        // thread after it has seen holding, which orders the two accesses.
        seen = use.pad(1);
        holding.store(true);
        while (!release.load()) std::this_thread::yield();
        // The controller is still open here: the removal has not closed it yet.
        EXPECT_EQ(closes.load(), 0);
    });
    while (!holding.load()) std::this_thread::yield();

    std::thread main_thread([&] { EXPECT_TRUE(remove_player_pad(9, ids, record_close)); });
    // The slot empties at once; only the close waits.
    while (player_pads[1].load() != nullptr) std::this_thread::yield();
    EXPECT_EQ(seen, fake_pad(0x2000));
    // Gives the removing thread time to reach a close that comes too early. Without the pause the
    // count could still be 0 merely because that thread had not got that far.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(closes.load(), 0);
    release.store(true);
    game_thread.join();
    // The removal can return once the use has ended, so the close count is final after this join
    // and must be exactly 1.
    main_thread.join();
    EXPECT_EQ(closes.load(), 1);
    EXPECT_EQ(last_closed.load(), fake_pad(0x2000));
    EXPECT_EQ(ids[1], -1);
    EXPECT_EQ(ids[0], 7);
    EXPECT_EQ(player_pads[0].load(), fake_pad(0x1000));
}

TEST(PlayerPads, UnknownRemovalChangesNothing) {
    int ids[4] = {7, -1, -1, -1};
    closes.store(0);
    player_pads[0].store(fake_pad(0x1000));
    // Id 3 is in no slot, so the call reports false, closes nothing and leaves slot 0 filled.
    EXPECT_FALSE(remove_player_pad(3, ids, record_close));
    EXPECT_EQ(player_pads[0].load(), fake_pad(0x1000));
    EXPECT_EQ(closes.load(), 0);
    PlayerPadUse use;
    // The slots run from 0 to 3; an index just outside either end gives null instead of reading
    // past the array.
    EXPECT_EQ(use.pad(4), nullptr);
    EXPECT_EQ(use.pad(-1), nullptr);
}

// The loop's state over a settings file in a fresh data folder.
struct EventLoopTest : testing::Test {
    TempFolder folder;
    Settings settings;
    LiveDisplayState display;
    RunOptions options;
    EventLoopState state;
    EventLoopServices services;

    // The fakes are lambdas without captures, so whatever they count or return has to be static.
    static inline int saves = 0;
    static inline int fullscreen_switches = 0;
    static inline int resizes = 0;
    static inline bool last_resize_widescreen = false;
    static inline bool menu_takes_events = false;
    static inline int pause_clears = 0;
    static inline bool relaunch_works = false;
    static inline int relaunches = 0;
    static inline MenuAction pending = MenuAction::none;

    void SetUp() override {
        setenv("YARROWGATE_DATA", folder.path.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        // The state points at the fixture's own members, so a test sees a handler's changes
        // directly in settings, display and options.
        state.settings = &settings;
        state.display = &display;
        state.options = &options;
        // The comma operator counts the call and then yields true, so a save succeeds here without
        // writing a file.
        services.save_settings = [](const Settings&) { return ++saves, true; };
        services.set_window_fullscreen = [](const LiveDisplayState&) { ++fullscreen_switches; };
        services.resize_window_for_widescreen = [](bool widescreen, double) {
            ++resizes;
            last_resize_widescreen = widescreen;
        };
        services.menu_handle_event = [](const SDL_Event&, Settings&) { return menu_takes_events; };
        services.clear_menu_pause_request = [] { ++pause_clears; };
        services.relaunch_into_launcher = [] { return ++relaunches, relaunch_works; };
        // Hands back the pending action with a volume of 40, a value a test can look for to see
        // that the menu's settings reached the live ones.
        services.menu_poll_close = [](MenuCloseResult& out) {
            out.action = pending;
            out.settings.master_volume = 40;
        };
        quit_requested.store(0);
        widescreen_changed.store(0);
        saves = fullscreen_switches = resizes = pause_clears = relaunches = 0;
        last_resize_widescreen = menu_takes_events = relaunch_works = false;
        pending = MenuAction::none;
    }

    // Builds a key press from a zeroed event, so fields not set here, such as the scancode, stay
    // 0.
    static SDL_Event key(SDL_Keycode sym, Uint16 mod = 0, Uint8 repeat = 0) {
        SDL_Event e{};
        e.type = SDL_KEYDOWN;
        e.key.keysym.sym = sym;
        e.key.keysym.mod = mod;
        e.key.repeat = repeat;
        return e;
    }
};

TEST_F(EventLoopTest, FullscreenKeys) {
    handle_loop_event(key(SDLK_F11), state, services);
    EXPECT_TRUE(display.fullscreen);
    EXPECT_EQ(settings.window_mode, 1);
    handle_loop_event(key(SDLK_F11, 0, 1), state, services);   // a held key repeats: ignored
    EXPECT_TRUE(display.fullscreen);
    // Right Alt with Return toggles just as F11 does, here back to windowed mode 0.
    handle_loop_event(key(SDLK_RETURN, KMOD_RALT), state, services);
    EXPECT_FALSE(display.fullscreen);
    EXPECT_EQ(settings.window_mode, 0);
    handle_loop_event(key(SDLK_RETURN), state, services);       // Return alone does nothing
    EXPECT_FALSE(display.fullscreen);
    // Four key events were sent, but the repeat and the bare Return must neither switch nor save,
    // which leaves two of each.
    EXPECT_EQ(fullscreen_switches, 2);
    EXPECT_EQ(saves, 2);
}

TEST_F(EventLoopTest, WidescreenKeyResizesOnlyWhenWindowed) {
    handle_loop_event(key(SDLK_F10), state, services);
    EXPECT_FALSE(settings.widescreen);
    // Reads the flag and clears it in one step, so the later check shows that the second F10
    // raised it again.
    EXPECT_EQ(widescreen_changed.exchange(0), 1);
    EXPECT_EQ(resizes, 1);
    EXPECT_FALSE(last_resize_widescreen);
    // Set directly, without a key, so no switch is involved. The second F10 still flips and saves
    // the setting, but the resize count has to stay at 1.
    display.fullscreen = true;
    handle_loop_event(key(SDLK_F10), state, services);
    EXPECT_TRUE(settings.widescreen);
    EXPECT_EQ(widescreen_changed.load(), 1);
    EXPECT_EQ(resizes, 1) << "no resize in fullscreen";
    EXPECT_EQ(saves, 2);
}

TEST_F(EventLoopTest, BackgroundIgnoresTheKeysAndTheMenu) {
    state.background = true;
    menu_takes_events = true;   // never asked under --background
    handle_loop_event(key(SDLK_F11), state, services);
    handle_loop_event(key(SDLK_F10), state, services);
    EXPECT_FALSE(display.fullscreen);
    EXPECT_TRUE(settings.widescreen);
    EXPECT_EQ(saves, 0);
    // A quit request must still get through in the background, unlike the keys above.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    handle_loop_event(quit, state, services);
    EXPECT_EQ(quit_requested.load(), 1);
}

TEST_F(EventLoopTest, EventsTakenByTheMenuGoNoFurther) {
    menu_takes_events = true;
    handle_loop_event(key(SDLK_F11), state, services);
    EXPECT_FALSE(display.fullscreen);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    handle_loop_event(quit, state, services);
    EXPECT_EQ(quit_requested.load(), 1) << "a quit is seen before the menu's filter";
}

TEST_F(EventLoopTest, ControllerRemovalEmptiesItsSlot) {
    // Slot 2 is reported as player 3, since the log counts players from 1.
    options.pad_instance_ids[2] = 11;
    player_pads[2].store(nullptr);   // nothing to close: only the slot bookkeeping
    SDL_Event removed{};
    removed.type = SDL_CONTROLLERDEVICEREMOVED;
    removed.cdevice.which = 11;
    testing::internal::CaptureStderr();
    handle_loop_event(removed, state, services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "GAMEPAD player=3 removed\n");
    EXPECT_EQ(options.pad_instance_ids[2], -1);
}

TEST_F(EventLoopTest, MenuQuitEndsTheLoop) {
    MenuCloseResult result;
    result.action = MenuAction::quit;
    result.settings.master_volume = 40;
    testing::internal::CaptureStderr();
    handle_menu_close(result, state, services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MENU settings applied\n");
    EXPECT_EQ(quit_requested.load(), 1);
    EXPECT_EQ(settings.master_volume, 40);
    EXPECT_EQ(options.master_volume, 40);
    EXPECT_EQ(pause_clears, 0);
    // The fake save_settings writes nothing, so this file shows that closing the menu writes the
    // settings to the data folder by another route.
    EXPECT_TRUE(std::filesystem::exists(folder / "kestrune.ini"));
}

TEST_F(EventLoopTest, FailedRelaunchResumesTheGame) {
    // When the launcher cannot be started, the close falls back to resuming: the pause request is
    // cleared once and no quit is requested, so the player keeps the running game.
    relaunch_works = false;
    MenuCloseResult result;
    result.action = MenuAction::open_launcher;
    testing::internal::CaptureStderr();
    handle_menu_close(result, state, services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MENU settings applied\nMENU resumed\n");
    EXPECT_EQ(relaunches, 1);
    EXPECT_EQ(quit_requested.load(), 0);
    EXPECT_EQ(pause_clears, 1);
}

TEST_F(EventLoopTest, RelaunchIntoTheLauncherEndsThisInstance) {
    relaunch_works = true;
    MenuCloseResult result;
    result.action = MenuAction::open_launcher;
    testing::internal::CaptureStderr();
    handle_menu_close(result, state, services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MENU settings applied\n");
    EXPECT_EQ(quit_requested.load(), 1);
}

TEST_F(EventLoopTest, PassRunsTheMenuThePressesAndTheDumps) {
    static int presses = 0, dumps = 0;
    services.host_presses_tick = [] { ++presses; };
    services.ram_dump_tick = [](const uint8_t*) { ++dumps; };
    pending = MenuAction::resume;
    ASSERT_EQ(SDL_Init(SDL_INIT_EVENTS), 0);
    testing::internal::CaptureStderr();
    event_loop_pass(state, services);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "MENU settings applied\nMENU resumed\n");
    EXPECT_EQ(presses, 1);
    EXPECT_EQ(dumps, 1);
    EXPECT_EQ(settings.master_volume, 40);

    // Under --background the menu is not asked; presses and dumps still run.
    state.background = true;
    // The pending action is still resume, so asking the menu again would raise pause_clears to 2;
    // its staying at 1 shows the menu was skipped.
    event_loop_pass(state, services);
    EXPECT_EQ(presses, 2);
    EXPECT_EQ(dumps, 2);
    EXPECT_EQ(pause_clears, 1);
}

TEST_F(EventLoopTest, ScriptedKeysArriveAsKeyEvents) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();   // the key map comes with the video subsystem
    send_host_press(0, 'A', 0, true);
    // Code 121 is nine past 112, the code for F1, and so means F10. The release is sent although
    // no press came before it.
    send_host_press(0, 121, 0, false);
    send_host_press(1, 0, 3, true);   // no virtual pad 4: ignored
    SDL_Event e;
    ASSERT_TRUE(SDL_PollEvent(&e));
    EXPECT_EQ(e.type, SDL_KEYDOWN);
    EXPECT_EQ(e.key.keysym.scancode, SDL_SCANCODE_A);
    EXPECT_EQ(e.key.keysym.sym, SDLK_a);
    EXPECT_TRUE(injected_key_down(SDL_SCANCODE_A));
    ASSERT_TRUE(SDL_PollEvent(&e));
    EXPECT_EQ(e.type, SDL_KEYUP);
    EXPECT_EQ(e.key.keysym.sym, SDLK_F10);
    // Three calls leave two events in the queue, as the press for the absent pad queued nothing.
    EXPECT_FALSE(SDL_PollEvent(&e));
    send_host_press(0, 'A', 0, false);
    EXPECT_FALSE(injected_key_down(SDL_SCANCODE_A));

    EXPECT_EQ(scancode_for_virtual_key(37), SDL_SCANCODE_LEFT);
    // Both ends of the digit row are checked because SDL places the scancode for 0 after 9, while
    // the character '0' comes before '1'. A plain offset from '0' would give wrong keys.
    EXPECT_EQ(scancode_for_virtual_key('0'), SDL_SCANCODE_0);
    EXPECT_EQ(scancode_for_virtual_key('9'), SDL_SCANCODE_9);
    EXPECT_EQ(scancode_for_virtual_key(160), SDL_SCANCODE_LSHIFT);
    EXPECT_EQ(scancode_for_virtual_key(112), SDL_SCANCODE_F1);
    EXPECT_EQ(scancode_for_virtual_key(113), SDL_SCANCODE_F2);
    EXPECT_EQ(scancode_for_virtual_key(115), SDL_SCANCODE_F4);
    EXPECT_EQ(scancode_for_virtual_key(200), SDL_SCANCODE_UNKNOWN);
}

TEST_F(EventLoopTest, ShutdownEndsAtOnceWithStatusZero) {
    // Static because the detached thread goes on reading it after the test body has returned.
    static std::atomic<bool> blocked{true};
    // A thread that never ends does not hold the process.
    std::thread([] {
        while (blocked.load()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }).detach();
    // The block runs in a child process, so its exit does not end the test program. The quit event
    // is queued before the loop starts, and the loop must then raise the exit flag and exit with
    // status 0; simply returning from it would fail the test.
    EXPECT_EXIT(
        {
            SDL_Init(SDL_INIT_EVENTS);
            SDL_Event quit{};
            quit.type = SDL_QUIT;
            SDL_PushEvent(&quit);
            services.raise_game_exit_requested = [] { std::fputs("exit flag raised\n", stderr); };
            run_event_loop(state, services);
        },
        testing::ExitedWithCode(0), "exit flag raised");
}

} // namespace
