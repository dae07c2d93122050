/*
 * Defines the process-wide request flags and exit code, initially zero.
 */
#include "frontend/src/startup/frontend_flags.h"

std::atomic<uint8_t> quit_requested{0};
std::atomic<uint8_t> widescreen_changed{0};
std::atomic<uint8_t> video_settings_changed{0};
std::atomic<int> run_exit_code{0};
