// The guest clock (46.875 MHz count from process start) and libultra timers.
#pragma once

#include <cstdint>

namespace guestos {

uint64_t get_count();
uint64_t get_time();
void set_timer(uint8_t* rdram, uint32_t timer, uint64_t countdown, uint64_t interval, uint32_t queue,
               uint32_t message);

} // namespace guestos
