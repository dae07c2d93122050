// The guest clock: the console's CPU count register at 46.875 MHz, counted from process
// start on the host's steady clock.
#pragma once

#include <chrono>
#include <cstdint>

namespace guestos {

using SteadyTime = std::chrono::steady_clock::time_point;

// Taken by a static initialiser when the process starts; every guest time counts from it.
SteadyTime process_start_time();

// Nanoseconds since process start (never negative).
uint64_t elapsed_ns_now();

// count = floor(ns / 1000) * 46875 / 1000, both divisions truncating.
constexpr uint64_t count_from_elapsed_ns(uint64_t elapsed_ns) { return elapsed_ns / 1000u * 46875u / 1000u; }

// The inverse as the timers use it: count * 1000 / 46875 * 1000 nanoseconds.
constexpr uint64_t elapsed_ns_from_count(uint64_t count) { return count * 1000u / 46875u * 1000u; }

// Sleeps until `deadline` when it lies in the future (one sleep on the steady clock,
// never waking before it); returns at once otherwise.
void sleep_until(SteadyTime deadline);

} // namespace guestos
