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

void set_input_trace(bool on);

// The groups as main registers them.
guestos::InputCallbacks input_callbacks_group();
guestos::EventsCallbacks events_callbacks_group();

// Counters, mode tracking (poll_counters.h) and the trace back to their start values (tests).
void reset_input_state();
