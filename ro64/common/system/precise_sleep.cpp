/*
 * Waits in two stages: short system sleeps while the remaining time exceeds the thread's estimate
 * of one sleep, then a spin on the clock up to the deadline. Each measured sleep feeds the
 * estimate, which is thread-local and so carries over from one wait to the next without a lock.
 * The one-argument form supplies the system clock and sleep to the form that does the work.
 */
#include "ro64/common/system/precise_sleep.h"

#include <time.h>

#include <cerrno>
#include <cmath>

#include "ro64/common/system/steady_clock.h"

namespace RO64 {

namespace {

// Sleeps longer than this are the scheduler's outliers, not the sleep's own cost.
constexpr double kOutlierSeconds = 0.002;
constexpr long kShortSleepNanoseconds = 100000;

thread_local PreciseSleepEstimator tl_estimator;

int64_t systemNow(void*) { return steadyClockNow(); }

void systemShortSleep(void*) {
    timespec request = {0, kShortSleepNanoseconds};
    timespec left;
    // A signal ends nanosleep early with the unslept rest in left, so the loop goes on with that
    // rest.
    while (nanosleep(&request, &left) != 0 && errno == EINTR) {
        request = left;
    }
}

void spinPause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Updates mean and variance in one step without storing samples. A first sleep of 0.16 ms gives n
// = 2, mean 0.13 ms, deviation about 0.042 ms and an estimate of about 0.215 ms. As count starts
// at 1, n - 1 is at least 1 here.
void observe(PreciseSleepEstimator& e, double observed) {
    const uint64_t n = e.count + 1;
    e.count = n;
    const double delta = observed - e.mean;
    e.mean += delta / double(n);
    e.m2 += (observed - e.mean) * delta;
    const double deviation = std::sqrt(e.m2 / double(n - 1));
    e.estimate = e.mean + 2.0 * deviation;
}

} // namespace

void preciseSleepUntil(int64_t deadline) { preciseSleepUntil(deadline, {systemNow, systemShortSleep, nullptr}); }

void preciseSleepUntil(int64_t deadline, const PreciseSleepClock& clock) {
    const int64_t remaining = deadline - clock.now(clock.context);
    if (remaining < 0) {
        return;
    }
    PreciseSleepEstimator& e = tl_estimator;
    double r = double(remaining) / 1e9;
    while (r > e.estimate) {
        const int64_t t0 = clock.now(clock.context);
        clock.shortSleep(clock.context);
        const double observed = double(clock.now(clock.context) - t0) / 1e9;
        r -= observed;
        // An outlier still shortens the remaining time but does not teach the estimate, which
        // would otherwise lengthen later spins.
        if (observed < kOutlierSeconds) {
            observe(e, observed);
        }
    }
    // The spin reads the clock afresh, so rounding in r cannot cause an early return.
    while (clock.now(clock.context) < deadline) {
        spinPause();
    }
}

const PreciseSleepEstimator& preciseSleepEstimator() { return tl_estimator; }

} // namespace RO64
