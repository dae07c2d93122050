// Events, RSP tasks and the video interface as the game sets them, and the start of the
// Gfx, SP Task and VI threads that serve them.
#pragma once

#include <cstdint>

#include "guestos/src/vi_state.h"
#include "guestos/src/window_handle.h"

namespace guestos {

// libultra event numbers 4 (SP), 5 (SI), 6 (AI) and 9 (DP) store their queue and
// message; other numbers are ignored.
void set_event_message(uint32_t event, uint32_t queue, uint32_t message);

// A graphics task (type 1) goes to the Gfx Thread as a copy of its 64 bytes; any other
// task goes to the SP Task Thread as a pointer to its record in guest memory.
void submit_rsp_task(uint8_t* rdram, uint32_t task);

// The video-interface calls: each writes the next ViState, which the VI Thread makes
// current at the next retrace.
void vi_set_mode(uint8_t* rdram, uint32_t mode);
void vi_set_event(uint32_t queue, uint32_t message, uint32_t retrace_count);
void vi_swap_buffer(uint32_t framebuffer);
void vi_black(uint32_t active);
void vi_set_special_features(uint32_t features);

// Post the SP or SI event's message (event types 1 and 2) when its queue is set.
void signal_sp_complete();
void send_si_event();

// The register block of the screen update that the Gfx Thread executed last (read by
// the renderer during update_screen).
const ViRegisters* get_vi_registers();

// Starts the Gfx and SP Task threads, waits until both are ready, and starts the VI
// Thread when the renderer was set up. A renderer set-up failure is reported and raises
// the runtime error "Failed to initialize the renderer".
void init_events(uint8_t* rdram, WindowHandle window);

} // namespace guestos
