// What the present thread counts for its benchmark: the entries it handled, the frames it
// presented, and the CPU time of its own code, without the time spent in the swap chain and in
// submitting and waiting for GPU work.
#pragma once

#include <cstdint>

namespace RO64 {

struct PresentStatistics {
    uint64_t entries = 0;
    uint64_t presents = 0;
    int64_t ownCpuNanoseconds = 0;
};

// The calling thread's CPU time in nanoseconds.
int64_t threadCpuTimeNow();

} // namespace RO64
