// The test process's resident memory as the kernel counts it, for tests that bound what a
// piece of work takes or keeps: the present size, and the peak since a mark.
#pragma once

#include <cstdint>

namespace test_support {

// VmRSS of /proc/self/status, in bytes; 0 when it cannot be read.
uint64_t residentBytes();

// The peak resident size above the size when it was made. Making one resets the kernel's
// peak (VmHWM, through /proc/self/clear_refs), so that the peak of the work that follows is
// measured, not that of earlier tests in the process.
class ResidentGrowth {
public:
    ResidentGrowth();
    // Bytes by which the peak since construction passed the size at construction.
    uint64_t peak() const;
    // Bytes by which the present size passes the size at construction (0 when it is below).
    uint64_t now() const;
    // False when the kernel would not reset the peak: peak() then counts from the start.
    bool peakWasReset() const { return reset; }

private:
    uint64_t base = 0;
    bool reset = false;
};

} // namespace test_support
