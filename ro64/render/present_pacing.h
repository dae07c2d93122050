// When the present thread waits before presenting: only when it presents faster than the game
// draws (interpolated frames), so that the frames are spread evenly; at the game's own rate the
// swap chain's own wait paces. The clock is replaceable so that tests see every wait.
#pragma once

#include <cstdint>
#include <optional>

namespace RO64 {

class PresentClock {
public:
    virtual ~PresentClock() = default;
    // Steady-clock nanoseconds.
    virtual int64_t now() = 0;
    virtual void sleepUntil(int64_t deadline) = 0;
};

// The steady clock with the precise sleep.
PresentClock& systemPresentClock();

// The time to sleep until before a present, or none: after a first present (`lastPresentTime`
// not 0), with a target rate above the game's rate.
std::optional<int64_t> presentDeadline(int64_t lastPresentTime, uint32_t targetRate, uint32_t gameRate);

} // namespace RO64
