// Sleeping until a steady-clock deadline with about a microsecond of precision, for frame
// pacing: short system sleeps while more than one expected sleep remains, then a spin.
//
// Each thread learns how long one short sleep really takes (mean plus two standard
// deviations of the sleeps it has observed, starting from 0.1 ms), so the spin stays
// short on an idle system and grows on a busy one.
#pragma once

#include <cstdint>

namespace RO64 {

// Returns once steadyClockNow() has reached the deadline (in its nanoseconds); at once when
// the deadline has passed.
void preciseSleepUntil(int64_t deadline);

// The clock and the short sleep that preciseSleepUntil uses, so that a test can drive it.
struct PreciseSleepClock {
    int64_t (*now)(void* context) = nullptr;
    void (*shortSleep)(void* context) = nullptr;
    void* context = nullptr;
};

void preciseSleepUntil(int64_t deadline, const PreciseSleepClock& clock);

// The calling thread's sleep estimator.
struct PreciseSleepEstimator {
    double estimate = 0.0001; // seconds: the remaining time below which the spin takes over
    double mean = 0.0001;
    double m2 = 0.0;          // sum of squared deviations from the mean
    uint64_t count = 1;
};

const PreciseSleepEstimator& preciseSleepEstimator();

} // namespace RO64
