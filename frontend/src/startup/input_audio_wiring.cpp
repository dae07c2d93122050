#include "frontend/src/input_audio_wiring.h"

#include "frontend/src/audio_output.h"
#include "frontend/src/frontend_flags.h"
#include "frontend/src/gamepad_assignment.h"
#include "frontend/src/host_services.h"
#include "frontend/src/input_callbacks.h"
#include "frontend/src/input_settings_effects.h"
#include "frontend/src/scripted_clock.h"
#include "frontend/src/scripted_host_presses.h"
#include "frontend/src/scripted_input.h"
#include "frontend/src/wav_capture.h"

namespace {

void apply_options(const CommandLineExtras& extras) {
    if (extras.wav_path) open_wav_capture(*extras.wav_path);
    set_input_trace(extras.input_trace);
}

void guest_memory_ready(uint8_t* rdram) {
    HostServices services = host_services();
    services.rdram = rdram;
    set_host_services(services);
}

} // namespace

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
    set_host_services(host);

    scripted_clock.parse_press_time = parse_press_time;
    scripted_clock.press_clock = press_clock;
    scripted_clock.poll_count = current_poll_count;
    scripted_clock.vi_count = current_vi_count;
}
