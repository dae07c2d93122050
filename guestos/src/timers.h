// The guest clock (46.875 MHz count from process start) and libultra timers.
#pragma once

#include <cstdint>

namespace guestos {

// The count now.
uint64_t get_count();
// The same 64-bit count (osGetTime).
uint64_t get_time();

// Arms the timer record: due = (countdown when non-zero, else interval) + the count now.
// Writes interval, due, queue and message into the record and hands the Timer Thread a
// copy of them; the Timer Thread never reads the record.
void set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
               uint32_t message);

// Starts the Timer Thread, detached. It posts a timer message (event type 0) to a timer's
// queue when the timer is due, until game_exit_requested is raised.
void start_timer_thread(uint8_t* rdram);

} // namespace guestos
