#pragma once

// The calling thread's CPU time: on a machine that others share, a figure per CPU second
// moves far less with their load than one per second of the clock.

#include <ctime>

namespace bench {

inline double threadCpuSeconds() {
    timespec time;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return double(time.tv_sec) + double(time.tv_nsec) * 1e-9;
}

} // namespace bench
