// Process-wide requests between the main thread, the input callbacks and the renderer
// integration: bytes changed by atomic exchange.
#pragma once

#include <atomic>
#include <cstdint>

// Ends the main event loop.
extern std::atomic<uint8_t> quit_requested;
// Consumed by the renderer integration at its next screen update: switch true
// widescreen over, and take up the video options again.
extern std::atomic<uint8_t> widescreen_changed;
extern std::atomic<uint8_t> video_settings_changed;

// The code the process ends with when the event loop ends it: exit_closed, or the start-up
// failure code when the game could not boot.
extern std::atomic<int> run_exit_code;
