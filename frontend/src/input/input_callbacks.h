// The input side of the runtime's callback groups: controller polls and reads for the
// four N64 ports, which ports are connected, and the VI count.
#pragma once

#include "guestos/src/callbacks.h"

#include <cstdint>

// InputCallbacks entries.
void input_poll();
bool input_get_state(int port, uint16_t* buttons, float* x, float* y);
uint64_t input_get_connected_device(int port);
// EventsCallbacks::vi_callback.
void on_vi();

// The low word of input_get_connected_device is not 0 (used by the joybus code).
bool input_is_connected(int port);

uint32_t current_poll_count();
uint32_t current_vi_count();

// The game-mode tracking that the mode clock of scripted presses reads.
struct GameModeMark {
    int last_mode = -1;
    uint32_t mode_poll = 0; // poll number at the last change
};
GameModeMark current_game_mode_mark();
uint32_t game_mode_entry_count(int mode);

void set_input_trace(bool on);

// The groups as main registers them.
guestos::InputCallbacks input_callbacks_group();
guestos::EventsCallbacks events_callbacks_group();

// Counters, mode tracking and the trace back to their start values (tests).
void reset_input_state();
