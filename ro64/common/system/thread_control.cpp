/*
 * Applies names and priorities to the calling thread. A priority is first mapped to a policy and a
 * nice value by a function without side effects, and then both are handed to the kernel in
 * separate calls, so one may succeed where the other is refused.
 */
#include "ro64/common/system/thread_control.h"

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include "platform/thread_name.h"

namespace RO64 {

void setCurrentThreadName(const std::string& name) { platform::set_thread_name(name); }

LinuxThreadScheduling linuxSchedulingFor(ThreadPriority priority) {
    switch (priority) {
    case ThreadPriority::Idle: return {SCHED_IDLE, 0};
    case ThreadPriority::Lowest: return {SCHED_OTHER, 10};
    case ThreadPriority::BelowNormal: return {SCHED_OTHER, 5};
    case ThreadPriority::AboveNormal: return {SCHED_OTHER, -5};
    case ThreadPriority::Highest: return {SCHED_OTHER, -10};
    case ThreadPriority::Normal:
    default: return {SCHED_OTHER, 0};
    }
}

void setCurrentThreadPriority(ThreadPriority priority) {
    // Linux keeps a nice value for each thread, so the thread id passed to setpriority leaves the
    // process's other threads alone.
    const LinuxThreadScheduling scheduling = linuxSchedulingFor(priority);
    // SCHED_OTHER and SCHED_IDLE accept only a static priority of 0; the nice value does the
    // ranking.
    const sched_param param = {0};
    // Refusals (EPERM without the capability) are part of the contract: nothing to report.
    (void)pthread_setschedparam(pthread_self(), scheduling.policy, &param);
    (void)setpriority(PRIO_PROCESS, id_t(gettid()), scheduling.nice);
}

} // namespace RO64
