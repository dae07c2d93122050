// The one call that brings the runtime's threads up at game start.
#pragma once

#include <cstdint>

#include "guestos/src/window_handle.h"

namespace runtime {

// On the Game Start Thread, before the game's entry point: marks the calling thread as a
// game thread, starts the Gfx and SP Task threads (and the VI Thread once the renderer
// is set up), the Timer Thread, audio at 48000 Hz and the cleanup thread, in that order.
// A renderer that cannot be set up is reported and raises the runtime error
// "Failed to initialize the renderer"; nothing after it starts.
void init_runtime(uint8_t* rdram, guestos::WindowHandle window);

} // namespace runtime
