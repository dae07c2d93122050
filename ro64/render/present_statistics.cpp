/*
 * Reads the calling thread's CPU clock, which stands still while the thread sleeps.
 */
#include "ro64/render/present_statistics.h"

#include <ctime>

namespace RO64 {

int64_t threadCpuTimeNow() {
    timespec time = {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
    return int64_t(time.tv_sec) * 1000000000 + time.tv_nsec;
}

} // namespace RO64
