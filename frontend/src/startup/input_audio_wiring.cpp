/*
 * Connects the input, audio and scripted-input code to start-up by filling a StartupServices with
 * callback groups and functions. It also installs the first HostServices and the clocks in
 * scripted_clock. Guest memory does not exist yet at that point, so its address is added later,
 * when start-up calls guest_memory_ready.
 */
#include "frontend/src/startup/input_audio_wiring.h"

#include "frontend/src/audio/audio_output.h"
#include "frontend/src/audio/wav_capture.h"
#include "frontend/src/input/gamepad_assignment.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/input/input_callbacks.h"
#include "frontend/src/input/poll_counters.h"
#include "frontend/src/input/scripted_clock.h"
#include "frontend/src/input/scripted_host_presses.h"
#include "frontend/src/input/scripted_input.h"
#include "frontend/src/startup/frontend_flags.h"
#include "frontend/src/startup/game_window.h"
#include "frontend/src/startup/input_settings_effects.h"

#include <SDL.h>

namespace {

void apply_options(const CommandLineExtras& extras) {
    if (extras.wav_path) open_wav_capture(*extras.wav_path);
    set_input_trace(extras.input_trace);
}

void guest_memory_ready(uint8_t* rdram) {
    // Reads the installed services, changes one field and puts them back. Starting from an empty
    // HostServices would lose the quit and window entries that wire_input_and_audio installed, so
    // the wiring has to run first.
    HostServices services = host_services();
    services.rdram = rdram;
    set_host_services(services);
}

} // namespace

ScriptedOptionParsers scripted_option_parsers() {
    ScriptedOptionParsers parsers;
    parsers.n64_button_mask = n64_button_mask;
    parsers.add_n64_press = add_n64_press;
    parsers.add_host_press = parse_host_press;
    return parsers;
}

void wire_input_and_audio(StartupServices& services) {
    services.audio = audio_callbacks_group();
    services.input = input_callbacks_group();
    services.events = events_callbacks_group();
    services.open_gamepad = open_gamepad_entry;
    services.scripted = scripted_option_parsers();
    services.apply_input_audio_options = apply_options;
    services.guest_memory_ready = guest_memory_ready;
    fill_input_settings_effects(services.effects);
    services.loop.host_presses_tick = host_presses_tick;

    HostServices host;
    host.quit_requested = [] { return quit_requested.load() != 0; };
    // Looks at game_window on each call, not when it is wired, so the wiring may run before the
    // window is opened; until then the id is 0, which SDL gives to no window.
    host.game_window_id = []() -> uint32_t { return game_window ? SDL_GetWindowID(game_window) : 0; };
    set_host_services(host);

    scripted_clock.parse_press_time = parse_press_time;
    scripted_clock.press_clock = press_clock;
    scripted_clock.poll_count = current_poll_count;
    scripted_clock.vi_count = current_vi_count;
}
