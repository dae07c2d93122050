/*
 * Drives the main thread while the game runs: each pass drains the SDL events, acts on a menu that
 * has closed, then runs the scripted presses and RAM dumps. Handlers change the caller's settings
 * and display through the pointers in EventLoopState. Quitting is a shared flag that the loop
 * tests between passes, so the pass that raises it still finishes. The loop then ends the process
 * and does not return to its caller.
 */
#include "frontend/src/startup/event_loop.h"

#include "frontend/src/input/player_pads.h"
#include "frontend/src/startup/frontend_flags.h"
#include "frontend/src/startup/game_window.h"

#include <atomic>
#include <cstdio>
#include <unistd.h>

namespace {

void toggle_fullscreen_key(EventLoopState& state, const EventLoopServices& services) {
    // The toggle comes before the save, which must hold the new mode, and before the window call,
    // which is given the display state.
    state.settings->window_mode = toggle_fullscreen_state(*state.display);
    if (services.set_window_fullscreen) services.set_window_fullscreen(*state.display);
    if (services.save_settings) services.save_settings(*state.settings);
}

void toggle_widescreen_key(EventLoopState& state, const EventLoopServices& services) {
    state.settings->widescreen = !state.settings->widescreen;
    if (services.save_settings) services.save_settings(*state.settings);
    widescreen_changed.exchange(1);
    if (!state.display->fullscreen && services.resize_window_for_widescreen)
        services.resize_window_for_widescreen(state.settings->widescreen, state.options->aspect_ratio);
}

} // namespace

void handle_loop_event(const SDL_Event& event, EventLoopState& state, const EventLoopServices& services) {
    // Noted ahead of the menu's filter, so a menu that consumes the event cannot swallow the quit.
    if (event.type == SDL_QUIT) quit_requested.exchange(1);
    if (!state.background && services.menu_handle_event && services.menu_handle_event(event, *state.settings))
        return;
    switch (event.type) {
    case SDL_KEYDOWN: {
        // Dropping key repeats makes a held F11 toggle once instead of flipping back and forth.
        if (event.key.repeat || state.background) break;
        const SDL_Keycode key = event.key.keysym.sym;
        const bool alt_held = (event.key.keysym.mod & KMOD_ALT) != 0;
        if (key == SDLK_F11 || (key == SDLK_RETURN && alt_held)) toggle_fullscreen_key(state, services);
        else if (key == SDLK_F10) toggle_widescreen_key(state, services);
        break;
    }
    case SDL_CONTROLLERDEVICEADDED:
        if (services.open_gamepad) services.open_gamepad(event.cdevice.which);
        break;
    case SDL_CONTROLLERDEVICEREMOVED:
        // For a removal SDL gives an instance id in this field, for an arrival a device index; the
        // two are not interchangeable.
        remove_player_pad(event.cdevice.which, state.options->pad_instance_ids, services.close_controller);
        break;
    default:
        break;
    }
}

void handle_menu_close(MenuCloseResult& result, EventLoopState& state, const EventLoopServices& services) {
    if (result.action == MenuAction::none) return;
    // Applied before the action is examined, so edits are kept even when the player chose to quit.
    apply_settings(*state.settings, *state.display, result.settings, *state.options, services.effects,
                   settings_file_path());
    std::fprintf(stderr, "MENU settings applied\n");
    if (result.action == MenuAction::quit) quit_requested.exchange(1);
    // A relaunch that fails raises no quit, so the game resumes below.
    if (result.action == MenuAction::open_launcher && services.relaunch_into_launcher &&
        services.relaunch_into_launcher())
        quit_requested.exchange(1);
    // Tests the flag rather than the action, so a quit raised elsewhere, such as by closing the
    // window, also prevents the resume.
    if (!quit_requested.load()) {
        if (services.clear_menu_pause_request) services.clear_menu_pause_request();
        std::fprintf(stderr, "MENU resumed\n");
    }
    result.settings = Settings{};
}

void event_loop_pass(EventLoopState& state, const EventLoopServices& services) {
    SDL_Event event;
    while (SDL_PollEvent(&event)) handle_loop_event(event, state, services);
    if (!state.background && services.menu_poll_close) {
        MenuCloseResult result;
        services.menu_poll_close(result);
        handle_menu_close(result, state, services);
    }
    if (services.host_presses_tick) services.host_presses_tick();
    if (services.ram_dump_tick) services.ram_dump_tick(state.rdram);
}

void run_event_loop(EventLoopState& state, const EventLoopServices& services) {
    while (!quit_requested.load()) {
        event_loop_pass(state, services);
        SDL_Delay(1);
    }
    end_process_now(services);
}

void end_process_now(const EventLoopServices& services) {
    static std::atomic_flag ending;
    // The first caller sees the flag clear and goes on; later callers stay here until the process
    // ends. The loop is needed because pause returns after a handled signal.
    if (ending.test_and_set()) {
        for (;;) pause();
    }
    if (services.raise_game_exit_requested) services.raise_game_exit_requested();
    quit_requested.exchange(1);
    // _exit does not flush stdio buffers, so pending output would be lost without these two calls.
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(run_exit_code.load());
}
