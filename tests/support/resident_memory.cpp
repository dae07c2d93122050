/*
 * Growth is the difference between two readings of /proc/self/status, one of them taken at
 * construction, and never goes below zero.
 */
#include "tests/support/resident_memory.h"

#include <fstream>
#include <string>

namespace test_support {

namespace {

// A "Name:   123 kB" line of /proc/self/status, in bytes.
uint64_t statusBytes(const std::string& name) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // Comparing the colon as well keeps a name from matching a longer field that merely begins
        // with it.
        if (line.compare(0, name.size() + 1, name + ":") == 0) {
            return std::stoull(line.substr(name.size() + 1)) * 1024;
        }
    }
    return 0;
}

} // namespace

uint64_t residentBytes() { return statusBytes("VmRSS"); }

ResidentGrowth::ResidentGrowth() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    reset = bool(clear);
    // Read after the reset, so that the peak and the base start from about the same size.
    base = residentBytes();
}

uint64_t ResidentGrowth::peak() const {
    const uint64_t high = statusBytes("VmHWM");
    return high > base ? high - base : 0;
}

uint64_t ResidentGrowth::now() const {
    const uint64_t current = residentBytes();
    return current > base ? current - base : 0;
}

} // namespace test_support
