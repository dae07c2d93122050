/*
 * Measures spans on the steady clock and keeps the latest results in a fixed ring. Spans gather in
 * a plain accumulator that belongs to the writing thread, and reach readers only once they are
 * logged into the atomic slots. A startTime of 0 marks the timer as stopped, which both end and
 * endLog rely on.
 */
#include "ro64/common/system/profiling_timer.h"

#include "ro64/common/system/steady_clock.h"

namespace RO64 {

ProfilingTimer::ProfilingTimer(uint32_t size) : count(size), values(new std::atomic<double>[size]) {
    for (uint32_t i = 0; i < count; i++) {
        values[i].store(0.0, std::memory_order_relaxed);
    }
}

void ProfilingTimer::start() { startTime = steadyClockNow(); }

void ProfilingTimer::end() {
    if (startTime == 0) {
        return; // never started, or ended already: there is no span to add
    }
    // Spans are cut to whole microseconds before the conversion: 1,234,567 ns adds 1.234 ms.
    accumulated += double(microsecondsBetween(startTime, steadyClockNow())) / 1000.0;
    startTime = 0;
}

void ProfilingTimer::log(double milliseconds) {
    if (count == 0) {
        return;
    }
    // Load and store are separate steps, which is enough with a single writer; two writers could
    // take the same slot.
    const uint32_t slot = nextIndex.load(std::memory_order_relaxed);
    values[slot].store(milliseconds, std::memory_order_relaxed);
    nextIndex.store((slot + 1) % count, std::memory_order_relaxed);
}

void ProfilingTimer::logAccumulated() { log(accumulated); }

void ProfilingTimer::endLog() {
    // A stopped timer has no period to log, so the sum is dropped and a span of about 0 is logged
    // from here.
    if (startTime == 0) {
        accumulated = 0.0;
        startTime = steadyClockNow();
    }
    end();
    log(accumulated);
    // Clearing the sum makes the next sample cover one period only, and the new start time leaves
    // the timer running.
    accumulated = 0.0;
    startTime = steadyClockNow();
}

double ProfilingTimer::average() const {
    if (count == 0) {
        return 0.0;
    }
    // The slots are read one by one, so a sample logged meanwhile may or may not be counted.
    double sum = 0.0;
    for (uint32_t i = 0; i < count; i++) {
        sum += values[i].load(std::memory_order_relaxed);
    }
    return sum / double(count);
}

std::vector<double> ProfilingTimer::samples() const {
    std::vector<double> copy(count);
    for (uint32_t i = 0; i < count; i++) {
        copy[i] = values[i].load(std::memory_order_relaxed);
    }
    return copy;
}

} // namespace RO64
