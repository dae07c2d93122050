/*
 * Derives guest time from the nanoseconds elapsed on the host's steady clock since a start point
 * fixed at static initialisation, so wall-clock changes do not move it.
 */
#include "guestos/src/guest_clock.h"

#include <thread>

#include "guestos/src/timers.h"

namespace guestos {

namespace {
const SteadyTime g_process_start = std::chrono::steady_clock::now();
} // namespace

SteadyTime process_start_time() { return g_process_start; }

uint64_t elapsed_ns_now() {
    const auto elapsed = std::chrono::steady_clock::now() - g_process_start;
    const int64_t ns = std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count();
    return ns > 0 ? static_cast<uint64_t>(ns) : 0u;
}

// For example, 2,000,000 ns give 2000 * 46875 / 1000 = 93750 counts.
uint64_t get_count() { return count_from_elapsed_ns(elapsed_ns_now()); }

uint64_t get_time() { return get_count(); }

void sleep_until(SteadyTime deadline) {
    if (deadline > std::chrono::steady_clock::now()) {
        std::this_thread::sleep_until(deadline);
    }
}

} // namespace guestos
