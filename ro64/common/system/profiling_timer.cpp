#include "ro64/common/system/profiling_timer.h"

#include <numeric>

#include "ro64/common/system/steady_clock.h"

namespace RO64 {

ProfilingTimer::ProfilingTimer(uint32_t size) : values(size, 0.0) {}

void ProfilingTimer::start() { startTime = steadyClockNow(); }

void ProfilingTimer::end() {
    accumulated += double(microsecondsBetween(startTime, steadyClockNow())) / 1000.0;
    startTime = 0;
}

void ProfilingTimer::log(double milliseconds) {
    if (values.empty()) {
        return;
    }
    values[nextIndex] = milliseconds;
    nextIndex = (nextIndex + 1) % uint32_t(values.size());
}

void ProfilingTimer::logAccumulated() { log(accumulated); }

void ProfilingTimer::endLog() {
    if (startTime == 0) {
        accumulated = 0.0;
        startTime = steadyClockNow();
    }
    end();
    log(accumulated);
    accumulated = 0.0;
    startTime = steadyClockNow();
}

double ProfilingTimer::average() const {
    if (values.empty()) {
        return 0.0;
    }
    return std::accumulate(values.begin(), values.end(), 0.0) / double(values.size());
}

} // namespace RO64
