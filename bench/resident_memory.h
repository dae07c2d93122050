#pragma once

// The benchmark process's resident memory, as the kernel counts it in /proc/self/statm.

#include <unistd.h>

#include <fstream>

namespace bench {

// Resident kilobytes; 0 when the count cannot be read.
inline long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

} // namespace bench
