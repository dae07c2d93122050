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

// The inverse as the timers use it: count * 1000 / 46875 * 1000 nanoseconds, worked in
// 128 bits and held at the largest value, so that a count set far ahead stays far ahead.
constexpr uint64_t elapsed_ns_from_count(uint64_t count) {
    const unsigned __int128 ns = static_cast<unsigned __int128>(count) * 1000u / 46875u * 1000u;
    return ns > UINT64_MAX ? UINT64_MAX : static_cast<uint64_t>(ns);
}

// Sleeps until `deadline` when it lies in the future (one sleep on the steady clock,
// never waking before it); returns at once otherwise.
void sleep_until(SteadyTime deadline);

} // namespace guestos
