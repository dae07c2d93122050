// The renderer's time base: the standard steady clock as a signed count of nanoseconds.
#pragma once

#include <cstdint>

namespace RO64 {

int64_t steadyClockNow();
// (end - start) in whole microseconds, truncated toward zero.
constexpr int64_t microsecondsBetween(int64_t start, int64_t end) { return (end - start) / 1000; }

} // namespace RO64
