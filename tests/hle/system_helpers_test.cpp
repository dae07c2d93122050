/*
 * Tests the small system helpers against values worked out by hand, a fake clock, or the Linux
 * calls that report a thread's state. The sleep estimator, priorities and thread names belong to a
 * thread, so those cases run on threads of their own, joined at once, and leave the test thread as
 * it was. For the library loader, stderr is captured and its text compared.
 */
#include <gtest/gtest.h>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "platform/thread_name.h"
#include "ro64/common/system/dynamic_libraries.h"
#include "ro64/common/system/format_message.h"
#include "ro64/common/system/precise_sleep.h"
#include "ro64/common/system/profiling_timer.h"
#include "ro64/common/system/steady_clock.h"
#include "ro64/common/system/thread_control.h"

namespace {

TEST(ProfilingTimer, RingIndexAndAverage) {
    RO64::ProfilingTimer timer(120);
    for (int i = 1; i <= 121; ++i) {
        timer.log(double(i));
    }
    // The 121st entry wraps into slot 0 and leaves the index at 1, while slot 119 still holds the
    // 120th.
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.samples()[0], 121.0);
    EXPECT_EQ(timer.samples()[119], 120.0);

    RO64::ProfilingTimer two(120);
    two.log(6.0);
    two.log(6.0);
    // The average divides by the capacity, not by the number of entries logged: (6 + 6) / 120 =
    // 0.1.
    EXPECT_DOUBLE_EQ(two.average(), 0.1);

    RO64::ProfilingTimer periods(120);
    periods.endLog();
    EXPECT_EQ(periods.index(), 1u);
    EXPECT_LT(periods.samples()[0], 50.0); // about 0, not the time since the clock's epoch

    RO64::ProfilingTimer steps(4);
    steps.start();
    steps.end();
    steps.logAccumulated();
    EXPECT_EQ(steps.index(), 1u);
    EXPECT_GE(steps.samples()[0], 0.0);
    steps.clear();
    EXPECT_EQ(steps.accumulatedMilliseconds(), 0.0);
}

// A step timed only at its end (its start skipped on some path) must not add the clock's
// whole reading, and a second end adds nothing either.
TEST(ProfilingTimer, AnEndWithoutARunningStartAddsNothing) {
    RO64::ProfilingTimer timer(4);
    timer.end();
    timer.logAccumulated();
    EXPECT_EQ(timer.index(), 1u);
    EXPECT_EQ(timer.samples()[0], 0.0);

    timer.start();
    timer.end();
    const double once = timer.accumulatedMilliseconds();
    EXPECT_LT(once, 50.0);
    timer.end();
    EXPECT_EQ(timer.accumulatedMilliseconds(), once);
}

TEST(SteadyClock, MicrosecondsTruncateTowardZero) {
    EXPECT_EQ(RO64::microsecondsBetween(0, 1999), 1);
    // Truncation gives -1 where rounding down would give -2.
    EXPECT_EQ(RO64::microsecondsBetween(0, -1999), -1);
    EXPECT_EQ(RO64::microsecondsBetween(5000, 5000), 0);
    const int64_t a = RO64::steadyClockNow();
    EXPECT_LE(a, RO64::steadyClockNow());
}

// A clock that moves only when read (1 µs a read) or slept on.
struct FakeClock {
    // Times are in nanoseconds: the clock starts at 1 ms and a sleep lasts 150 µs.
    int64_t time = 1000000;
    int64_t sleepLength = 150000;
    int sleeps = 0;
    int reads = 0;

    // The callbacks get this object back through the void pointer, so it must stay alive and in
    // place while the clock is used.
    RO64::PreciseSleepClock clock() {
        return {[](void* self) {
                    FakeClock& c = *static_cast<FakeClock*>(self);
                    ++c.reads;
                    return c.time += 1000;
                },
                [](void* self) {
                    FakeClock& c = *static_cast<FakeClock*>(self);
                    ++c.sleeps;
                    c.time += c.sleepLength;
                },
                this};
    }
};

TEST(PreciseSleep, SleepsWhileMoreThanOneSleepRemainsThenSpins) {
    // Each case on a fresh thread, so that it starts from a fresh estimator.
    std::thread([] {
        FakeClock past;
        RO64::preciseSleepUntil(past.time - 1, past.clock());
        EXPECT_EQ(past.sleeps, 0);
        // Even the first read lies past the deadline, so one read is enough to return.
        EXPECT_EQ(past.reads, 1);
    }).join();
    std::thread([] {
        FakeClock soon;
        // 50 µs is less than a fresh estimator allows for one sleep, so the whole wait is spun out
        // in reads of 1 µs.
        const int64_t deadline = soon.time + 50000;
        RO64::preciseSleepUntil(deadline, soon.clock());
        EXPECT_EQ(soon.sleeps, 0);
        EXPECT_GE(soon.time, deadline);
    }).join();
    std::thread([] {
        FakeClock twoMs;
        const int64_t deadline = twoMs.time + 2000000;
        RO64::preciseSleepUntil(deadline, twoMs.clock());
        EXPECT_GE(twoMs.time, deadline);
        EXPECT_LT(twoMs.time - deadline, 2000); // the spin ends within a read of the deadline
        EXPECT_GE(twoMs.sleeps, 10);
        const RO64::PreciseSleepEstimator& e = RO64::preciseSleepEstimator();
        // The estimator's count begins at 1 and grows by one for each sleep it learns from.
        EXPECT_EQ(e.count, uint64_t(1 + twoMs.sleeps));
        EXPECT_NEAR(e.mean, 0.000152, 0.00001); // the sleep plus the read after it
        EXPECT_GT(e.estimate, e.mean);

        // A sleep of 2 ms or more is an outlier: it shortens the wait but teaches nothing.
        FakeClock slow;
        slow.sleepLength = 3000000;
        const uint64_t before = e.count;
        RO64::preciseSleepUntil(slow.time + 5000000, slow.clock());
        // From 5 ms away, the first 3 ms sleep leaves about 2 ms, still more than the learned
        // estimate, so a second follows and overshoots the deadline.
        EXPECT_EQ(slow.sleeps, 2);
        EXPECT_EQ(e.count, before);
    }).join();
}

TEST(ThreadControl, PriorityMapping) {
    using RO64::LinuxThreadScheduling;
    using RO64::ThreadPriority;
    struct Case {
        uint32_t priority;
        LinuxThreadScheduling scheduling;
    };
    // Each scheduling is a policy and a nice value. Priority 9 is outside the table and gets the
    // same as 3, normal scheduling at nice 0.
    const Case cases[] = {
        {0, {SCHED_IDLE, 0}}, {1, {SCHED_OTHER, 10}}, {2, {SCHED_OTHER, 5}},   {3, {SCHED_OTHER, 0}},
        {4, {SCHED_OTHER, -5}}, {5, {SCHED_OTHER, -10}}, {9, {SCHED_OTHER, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RO64::linuxSchedulingFor(ThreadPriority(c.priority)), c.scheduling) << c.priority;
    }
}

TEST(ThreadControl, AppliesToTheCallingThreadOnly) {
    errno = 0;
    // On Linux a nice value belongs to a thread, so asking with the thread id reads this thread
    // alone.
    const int processNice = getpriority(PRIO_PROCESS, id_t(gettid()));
    std::thread([] {
        RO64::setCurrentThreadPriority(RO64::ThreadPriority::BelowNormal);
        // Lowering the priority comes first because raising a nice value needs no privilege, while
        // going back may.
        EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), 5);
        RO64::setCurrentThreadPriority(RO64::ThreadPriority::Idle);
        EXPECT_EQ(sched_getscheduler(0), SCHED_IDLE);
        // Leaving idle needs a privilege the test may not have: either way it returns.
        RO64::setCurrentThreadPriority(RO64::ThreadPriority(9));
    }).join();
    EXPECT_EQ(getpriority(PRIO_PROCESS, id_t(gettid())), processNice);
    EXPECT_EQ(sched_getscheduler(0), SCHED_OTHER);
}

TEST(ThreadControl, NamesTheCallingThread) {
    std::thread([] {
        RO64::setCurrentThreadName("RO64 Buffer");
        char name[32] = {};
        pthread_getname_np(pthread_self(), name, sizeof(name));
        EXPECT_STREQ(name, "RO64 Buffer");
        RO64::setCurrentThreadName("RO64 Workload and more");
        pthread_getname_np(pthread_self(), name, sizeof(name));
        // Linux holds 15 characters and a terminator, and this cut name is exactly 15 long. The
        // platform's own record keeps the whole name.
        EXPECT_STREQ(name, "RO64 Workload a");
        EXPECT_EQ(platform::thread_name(), "RO64 Workload and more");
    }).join();
}

TEST(DynamicLibraries, StopsAtTheFirstMissingRequiredLibrary) {
    EXPECT_TRUE(RO64::loadDynamicLibraries());

    const RO64::DynamicLibrary missing[] = {{"kestrune-missing-first.so", true},
                                            {"kestrune-missing-second.so", true}};
    testing::internal::CaptureStderr();
    EXPECT_FALSE(RO64::loadDynamicLibraries(missing));
    const std::string output = testing::internal::GetCapturedStderr();
    EXPECT_EQ(output.rfind("dlopen with path /", 0), 0u) << output;
    EXPECT_NE(output.find("/tests/kestrune-missing-first.so failed with error "), std::string::npos) << output;
    // The first newline is also the last character, so the failure prints a single line.
    EXPECT_EQ(output.find('\n'), output.size() - 1) << output;
    EXPECT_EQ(output.find("second"), std::string::npos) << output;

    const RO64::DynamicLibrary optional[] = {{"kestrune-missing-optional.so", false}};
    testing::internal::CaptureStderr();
    // A missing optional library neither fails the call nor prints.
    EXPECT_TRUE(RO64::loadDynamicLibraries(optional));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FormatMessage, WritesTheWholeText) {
    std::string text = "old";
    const std::string longPart(3000, 'x');
    // 3000 characters are more than a small fixed buffer would hold, so the text must be sized to
    // the result. The old content is replaced, not appended to.
    RO64::formatMessage(text, "%s at 0x%08X: %d", longPart.c_str(), 0x80001234u, -7);
    EXPECT_EQ(text, longPart + " at 0x80001234: -7");
    RO64::formatMessage(text, "%s", "");
    EXPECT_EQ(text, "");
}

} // namespace
