// The VI Thread: the virtual vertical retrace at 60 Hz.
#pragma once

namespace guestos {

// Starts the VI Thread, detached; it works until game_exit_requested is raised.
void start_vi_thread();

// One retrace: advances the VI state and posts the dummy frame, the screen update and,
// once the game has started, the VI and AI messages. Called by the VI Thread.
void vi_retrace_pass(bool game_started);

} // namespace guestos
