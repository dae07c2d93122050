// Naming and prioritising the renderer's threads.
#pragma once

#include <cstdint>
#include <string>

namespace RO64 {

// The system shows the first 15 characters; the full name stays with the thread for logs.
void setCurrentThreadName(const std::string& name);

enum class ThreadPriority : uint32_t {
    Idle = 0,
    Lowest = 1,
    BelowNormal = 2,
    Normal = 3,
    AboveNormal = 4,
    Highest = 5,
};

// How a priority is expressed on Linux: the scheduling policy and the thread's nice value.
struct LinuxThreadScheduling {
    int policy = 0;
    int nice = 0;

    bool operator==(const LinuxThreadScheduling&) const = default;
};

// Idle runs under SCHED_IDLE; the others under SCHED_OTHER with a nice value of 10, 5, 0, -5
// or -10. Any value outside the enumeration is Normal.
LinuxThreadScheduling linuxSchedulingFor(ThreadPriority priority);

// Applies linuxSchedulingFor to the calling thread only. Raising a priority needs
// CAP_SYS_NICE (or a raised RLIMIT_NICE), and so does leaving SCHED_IDLE: such a change is
// tried and a refusal leaves the thread as it was.
void setCurrentThreadPriority(ThreadPriority priority);

} // namespace RO64
