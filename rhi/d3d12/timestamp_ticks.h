#pragma once

// GPU timestamps in nanoseconds.

#include <cstdint>

namespace rhi {

// Ticks of a clock of frequency ticks per second, in nanoseconds (truncated).
inline uint64_t ticksToNanoseconds(uint64_t ticks, uint64_t frequency) {
    return uint64_t(double(ticks) / double(frequency) * 1000000000.0);
}

} // namespace rhi
