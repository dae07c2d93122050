// A ring of timing samples in milliseconds for the performance displays, with a running sum
// for steps that repeat within a frame.
//
// Typical uses: `start`/`end` around a repeated step, then `logAccumulated` and `clear` once
// a frame; or `endLog` once a frame for frame periods. One thread writes a timer; readers
// take no lock and may see a sample being replaced.
#pragma once

#include <cstdint>
#include <vector>

namespace RO64 {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t size);

    void start();
    // Adds the time since `start` to the accumulated value and stops the timer.
    void end();
    void log(double milliseconds);
    // Logs the accumulated value, which keeps counting.
    void logAccumulated();
    void clear() { accumulated = 0.0; }
    // Logs the time since the previous call (about 0 the first time) and restarts.
    void endLog();
    // The mean of the whole ring, slots never written counting as 0.
    double average() const;

    uint32_t index() const { return nextIndex; }
    uint32_t size() const { return uint32_t(values.size()); }
    double accumulatedMilliseconds() const { return accumulated; }
    const std::vector<double>& samples() const { return values; }

private:
    std::vector<double> values;
    uint32_t nextIndex = 0;
    double accumulated = 0.0;
    int64_t startTime = 0; // 0 while not started
};

} // namespace RO64
