#pragma once

// The machine's one-minute load average, printed beside a benchmark's figures: on a machine
// that others share, figures taken at a high load are slower and noisier.

#include <cstdio>

namespace bench {

// Prints "load_average_1min X.XX" (-1 when it cannot be read). Read from /proc/loadavg, which
// a Windows benchmark under Wine reads too.
inline void printLoadAverage(std::FILE* out = stdout) {
    double load = -1.0;
    if (std::FILE* file = std::fopen("/proc/loadavg", "r")) {
        if (std::fscanf(file, "%lf", &load) != 1) load = -1.0;
        std::fclose(file);
    }
    std::fprintf(out, "load_average_1min %.2f\n", load);
}

} // namespace bench
