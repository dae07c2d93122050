// The VI Thread's 60 Hz pacing: retrace k is due k / 60 s after process start. A pass
// that comes late skips the retraces it missed instead of catching up.
#pragma once

#include <cstdint>
#include <optional>

namespace guestos {

constexpr uint32_t kRetraceRate = 60;
constexpr uint32_t kRetraceMultiplier = 1;

// Due time of retrace `counter`, in nanoseconds since process start: counter * 1 000 000 /
// (60 * multiplier) microseconds, the division in integers.
constexpr uint64_t vi_deadline_ns(uint64_t counter, uint32_t multiplier = kRetraceMultiplier) {
    return counter * 1000000u / (uint64_t{kRetraceRate} * multiplier) * 1000u;
}

// The deadline to sleep to, when it lies after now and less than 2 s ahead; otherwise
// the pass does not sleep.
constexpr std::optional<uint64_t> vi_sleep_target_ns(uint64_t deadline_ns, uint64_t now_ns) {
    if (deadline_ns > now_ns && deadline_ns - now_ns < 2000000000u) {
        return deadline_ns;
    }
    return std::nullopt;
}

// The retrace to wait for next, from the time a pass woke: the first one after now.
constexpr uint64_t vi_next_counter(uint64_t now_ns, uint32_t multiplier = kRetraceMultiplier) {
    return now_ns * kRetraceRate * multiplier / 1000000000u + 1u;
}

} // namespace guestos
