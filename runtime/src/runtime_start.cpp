/*
 * Makes the start-up calls one after another on the caller's own thread, handing the same guest
 * memory pointer to the event and timer parts.
 */
#include "runtime/src/runtime_start.h"

#include "guestos/src/cleanup_thread.h"
#include "guestos/src/events.h"
#include "guestos/src/scheduler.h"
#include "guestos/src/timers.h"
#include "runtime/src/audio.h"

namespace runtime {

void init_runtime(uint8_t* rdram, guestos::WindowHandle window) {
    guestos::mark_game_thread();
    guestos::init_events(rdram, window);
    guestos::start_timer_thread(rdram);
    init_audio();
    guestos::start_cleanup_thread();
}

} // namespace runtime
