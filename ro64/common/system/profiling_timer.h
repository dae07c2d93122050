// A ring of timing samples in milliseconds for the performance displays, with a running sum
// for steps that repeat within a frame.
//
// Typical uses: `start`/`end` around a repeated step, then `logAccumulated` and `clear` once
// a frame; or `endLog` once a frame for frame periods. One thread writes a timer; readers on
// other threads (the performance displays) take no lock: the ring's slots and index are
// relaxed atomics, so a reader sees each sample either before or after it was replaced.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace RO64 {

class ProfilingTimer {
public:
    explicit ProfilingTimer(uint32_t size);

    void start();
    // Adds the time since `start` to the accumulated value and stops the timer; adds
    // nothing when the timer is not running.
    void end();
    void log(double milliseconds);
    // Logs the accumulated value, which keeps counting.
    void logAccumulated();
    void clear() { accumulated = 0.0; }
    // Logs the time since the previous call (about 0 the first time) and restarts.
    void endLog();
    // The mean of the whole ring, slots never written counting as 0.
    double average() const;

    // The slot the next sample goes into: the oldest sample once the ring went round.
    uint32_t index() const { return nextIndex.load(std::memory_order_relaxed); }
    uint32_t size() const { return count; }
    double sample(uint32_t slot) const { return values[slot % count].load(std::memory_order_relaxed); }
    double accumulatedMilliseconds() const { return accumulated; }
    // A copy of the ring in slot order.
    std::vector<double> samples() const;

private:
    uint32_t count;
    std::unique_ptr<std::atomic<double>[]> values;
    std::atomic<uint32_t> nextIndex{0};
    double accumulated = 0.0;
    int64_t startTime = 0; // 0 while not started
};

} // namespace RO64
