/*
 * Serves the runtime's controller and video callbacks for four ports. A poll advances the poll
 * count, runs the cheats, notes the game mode and may hold the calling thread while the menu
 * pauses the game. A read merges keyboard, controller and scripted input into one button word and
 * stick position, and can log the result for port 0. Guest memory is touched only when the host
 * services give a non-null pointer.
 */
#include "frontend/src/input/input_callbacks.h"

#include "frontend/src/input/cheats.h"
#include "frontend/src/input/gamepad_assignment.h"
#include "frontend/src/input/held_keys.h"
#include "frontend/src/input/host_services.h"
#include "frontend/src/input/input_bindings.h"
#include "frontend/src/input/player_pads.h"
#include "frontend/src/input/poll_counters.h"
#include "frontend/src/input/scripted_input.h"
#include "frontend/src/settings/run_options.h"
#include "guestos/src/rdram.h"

#include <SDL2/SDL_timer.h>

#include <atomic>
#include <cstdio>
#include <mutex>

namespace {

constexpr uint32_t game_mode_address = 0x800A71C4u;
constexpr uint32_t connected_marker_address = 0x80168A51u;

std::atomic<bool> input_trace{false};
std::mutex trace_mutex;
bool trace_printed = false;
uint64_t last_trace_key[2] = {};

void empty_entry() {}

// Logs a read only when it differs from the last one logged. Buttons, stick and five guest words
// are packed into two 64-bit keys for the comparison; the stick is in hundredths cut to 16 bits,
// so -0.5 is stored as 0xFFCE.
void trace_input(uint16_t buttons, float x, float y) {
    uint8_t* rdram = host_services().rdram;
    const int sx = static_cast<int>(x * 100.0f);
    const int sy = static_cast<int>(y * 100.0f);
    uint16_t words[5] = {};
    if (rdram) {
        words[0] = guestos::load_u16(rdram, 0x8015CE68u);
        words[1] = guestos::load_u16(rdram, 0x800A65B0u);
        words[2] = guestos::load_u16(rdram, 0x800A65B2u);
        words[3] = guestos::load_u16(rdram, 0x800A65B4u);
        words[4] = guestos::load_u16(rdram, 0x800A65B6u);
    }
    const uint64_t key[2] = {
        static_cast<uint64_t>(buttons) | static_cast<uint64_t>(static_cast<uint32_t>(sx) & 0xFFFFu) << 16 |
            static_cast<uint64_t>(static_cast<uint32_t>(sy) & 0xFFFFu) << 32 | static_cast<uint64_t>(words[0]) << 48,
        static_cast<uint64_t>(words[1]) | static_cast<uint64_t>(words[2]) << 16 |
            static_cast<uint64_t>(words[3]) << 32 | static_cast<uint64_t>(words[4]) << 48,
    };
    std::lock_guard lock(trace_mutex);
    // trace_printed lets the first read through even if its key equals the initial zeros.
    if (trace_printed && key[0] == last_trace_key[0] && key[1] == last_trace_key[1]) return;
    trace_printed = true;
    last_trace_key[0] = key[0];
    last_trace_key[1] = key[1];
    std::fprintf(stderr, "INPUT poll=%u vi=%u host=%04X stick=%d,%d game=%04X sw=%04X sw2=%04X sw3=%04X sw4=%04X\n",
                 current_poll_count(), current_vi_count(), buttons, sx, sy, words[0], words[1], words[2], words[3],
                 words[4]);
}

} // namespace

void input_poll() {
    const uint32_t poll = count_poll();
    host_perf_event('P', poll, 0);
    uint8_t* rdram = host_services().rdram;
    if (rdram) {
        cheats_on_poll(rdram);
        note_game_mode(static_cast<int16_t>(guestos::load_u16(rdram, game_mode_address)), poll);
    }
    // Sleeps in 5 ms steps on the calling thread. A quit request also ends the wait, so a paused
    // game does not hold up the exit.
    if (host_menu_pause_requested()) {
        std::fprintf(stderr, "MENU game paused poll=%u\n", poll);
        while (host_menu_pause_requested() && !host_quit_requested()) SDL_Delay(5);
        std::fprintf(stderr, "MENU game continues poll=%u\n", poll);
    }
}

bool input_get_state(int port, uint16_t* buttons_out, float* x_out, float* y_out) {
    uint16_t buttons = 0;
    float x = 0, y = 0;
    // Cleared first, so that a false return leaves neutral values behind.
    if (buttons_out) *buttons_out = 0;
    if (x_out) *x_out = 0;
    if (y_out) *y_out = 0;
    if (port < 0 || port > 3 || (port == 0 && !run_options.pad1_present)) return false;

    const bool kb = run_options.keyboard_enabled && port == keyboard_player();
    {
        // The use covers only the evaluation, because a controller removal has to wait until it
        // ends.
        const PlayerPadUse use;
        SDL_GameController* pad = use.pad(port);
        // Port 0 goes on without any device, so scripted input still reaches it.
        if (port != 0 && !pad && !kb && !controllers_always_four()) return false;
        evaluate_bindings(live_bindings(), pad, kb, buttons, x, y);
    }

    // Alt+Enter must not reach the game as Start, so the START bit (0x1000) is cleared, whichever
    // input set it.
    if (kb && key_held(SDL_SCANCODE_RETURN) && (key_held(SDL_SCANCODE_LALT) || key_held(SDL_SCANCODE_RALT)))
        buttons &= static_cast<uint16_t>(~0x1000u);
    if (host_menu_blocks_input()) {
        buttons = 0;
        x = 0;
        y = 0;
    }
    if (port == 0) {
        // Added after the menu's block, so scripted presses reach the game even while the menu
        // holds the other input. The low 16 bits are buttons and the next four are stick
        // directions; of two opposite ones the later test wins, right over left and down over up.
        const uint32_t flags = active_scripted_flags();
        buttons |= static_cast<uint16_t>(flags & 0xFFFFu);
        if (flags & 0x10000u) x = -1.0f;
        if (flags & 0x20000u) x = 1.0f;
        if (flags & 0x40000u) y = 1.0f;
        if (flags & 0x80000u) y = -1.0f;
        if (input_trace.load()) trace_input(buttons, x, y);
    }
    if (buttons_out) *buttons_out = buttons;
    if (x_out) *x_out = x;
    if (y_out) *y_out = y;
    return true;
}

uint64_t input_get_connected_device(int port) {
    if (uint8_t* rdram = host_services().rdram) guestos::store_u8(rdram, connected_marker_address, 4);
    // Both 32-bit halves are 1 for a connected port.
    constexpr uint64_t present = 1ull | (1ull << 32);
    if (port == 0) return run_options.pad1_present ? present : 0;
    if (port < 0 || port > 3) return 0;
    bool connected = controllers_always_four() || (run_options.keyboard_enabled && port == keyboard_player());
    if (!connected) {
        const PlayerPadUse use;
        connected = use.pad(port) != nullptr;
    }
    return connected ? present : 0;
}

bool input_is_connected(int port) { return (input_get_connected_device(port) & 0xFFFFFFFFull) != 0; }

void on_vi() {
    const uint32_t vi = count_vi();
    host_perf_event('V', vi, 0);
}

void set_input_trace(bool on) { input_trace.store(on); }

guestos::InputCallbacks input_callbacks_group() {
    guestos::InputCallbacks group;
    group.poll_input = input_poll;
    group.get_input = input_get_state;
    group.unused = empty_entry;
    group.get_connected_device_info = input_get_connected_device;
    return group;
}

guestos::EventsCallbacks events_callbacks_group() {
    guestos::EventsCallbacks group;
    group.vi_callback = on_vi;
    return group;
}

void reset_input_state() {
    reset_poll_counters();
    std::lock_guard lock(trace_mutex);
    // Clearing the flag is enough: the next traced read prints whatever the old key holds.
    trace_printed = false;
}
