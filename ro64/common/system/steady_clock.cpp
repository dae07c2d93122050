/*
 * Converts the standard steady clock's reading to nanoseconds, whatever tick that clock uses.
 */
#include "ro64/common/system/steady_clock.h"

#include <chrono>

namespace RO64 {

int64_t steadyClockNow() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace RO64
