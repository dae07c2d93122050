// The main thread's SDL event loop while the game runs, and the immediate end of the
// process.
#pragma once

#include "frontend/src/settings/run_options.h"
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/apply_settings.h"

#include <cstdint>

#include <SDL.h>

// What the in-game menu hands back when it closes: 0 nothing, 1 resume, 2 quit, 3 open
// the launcher, with the menu's edited settings.
enum class MenuAction : int { none = 0, resume = 1, quit = 2, open_launcher = 3 };

struct MenuCloseResult {
    MenuAction action = MenuAction::none;
    Settings settings;
};

// Pieces of other parts that the loop calls. main fills what this build has; an entry
// that is not set is passed over (no in-game menu, no controller arrivals, no scripted
// host presses).
struct EventLoopServices {
    bool (*menu_handle_event)(const SDL_Event& event, Settings& live) = nullptr;
    void (*menu_poll_close)(MenuCloseResult& out) = nullptr;
    void (*clear_menu_pause_request)() = nullptr;
    void (*open_gamepad)(int device_index) = nullptr;
    // Sends the scripted host presses whose state changed (through send_host_press).
    void (*host_presses_tick)() = nullptr;
    void (*ram_dump_tick)(const uint8_t* rdram) = nullptr;
    bool (*save_settings)(const Settings& settings) = nullptr;
    bool (*relaunch_into_launcher)() = nullptr;
    void (*close_controller)(SDL_GameController* controller) = nullptr;
    void (*set_window_fullscreen)(const LiveDisplayState& display) = nullptr;
    void (*resize_window_for_widescreen)(bool widescreen, double aspect_ratio) = nullptr;
    void (*raise_game_exit_requested)() = nullptr;
    SettingsEffects effects;
};

// The state the loop works on: main's own.
struct EventLoopState {
    bool background = false;
    Settings* settings = nullptr;
    LiveDisplayState* display = nullptr;
    RunOptions* options = nullptr;
    uint8_t* rdram = nullptr;
};

// One event: quit, the menu's filter, F11 / Alt+Return, F10, controller arrival and removal.
void handle_loop_event(const SDL_Event& event, EventLoopState& state, const EventLoopServices& services);

// The menu's close action: apply the edited settings, then quit, relaunch into the
// launcher, or resume the paused game.
void handle_menu_close(MenuCloseResult& result, EventLoopState& state, const EventLoopServices& services);

// One pass: every pending event, the menu's close action, the scripted host presses,
// the due RAM dumps.
void event_loop_pass(EventLoopState& state, const EventLoopServices& services);

// Passes with a 1 ms sleep until quit_requested, then end_process_now.
[[noreturn]] void run_event_loop(EventLoopState& state, const EventLoopServices& services);

// Raises the exit flags and ends the process at once with run_exit_code (0 unless the game
// could not boot): no thread is joined, nothing is closed, no static destructor runs. The
// first caller ends the process; a second one, from another thread, waits for that.
[[noreturn]] void end_process_now(const EventLoopServices& services);
