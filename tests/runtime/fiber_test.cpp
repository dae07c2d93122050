// The fiber layer: switching, per-fiber floating-point control state, exceptions inside
// fibers, and the guard page below each stack.
#include <gtest/gtest.h>

#include <execinfo.h>
#include <unwind.h>

#include <cfenv>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/fiber.h"

namespace {

// Runs a scenario on a thread of its own, so that every case starts on a thread that is
// not yet a fiber.
template <typename F>
void on_fresh_thread(F&& scenario) {
    std::thread thread(std::forward<F>(scenario));
    thread.join();
}

struct PingPong {
    platform::Fiber* home = nullptr;
    platform::Fiber* self = nullptr;
    std::vector<int>* log = nullptr;
    int id = 0;
    int rounds = 0;
};

void ping_pong_proc(void* argument) {
    auto* state = static_cast<PingPong*>(argument);
    int local = state->id * 1000;  // lives on the fiber's own stack across switches
    for (int round = 0; round < state->rounds; ++round) {
        state->log->push_back(local + round);
        platform::fiber_switch(state->home);
    }
    state->log->push_back(-state->id);
    platform::fiber_switch(state->home, true);
}

TEST(Fiber, FibersInterleaveAndKeepTheirStacks) {
    on_fresh_thread([] {
        platform::Fiber* home = platform::fiber_convert_thread();
        ASSERT_NE(home, nullptr);
        EXPECT_EQ(platform::fiber_convert_thread(), home);
        EXPECT_EQ(platform::fiber_current(), home);
        EXPECT_TRUE(platform::fiber_is_converted_thread(home));

        std::vector<int> log;
        PingPong states[3];
        for (int i = 0; i < 3; ++i) {
            states[i] = {home, nullptr, &log, i + 1, 4};
            states[i].self = platform::fiber_create(64 * 1024, &ping_pong_proc, &states[i]);
            ASSERT_NE(states[i].self, nullptr);
            EXPECT_FALSE(platform::fiber_is_converted_thread(states[i].self));
        }
        for (int round = 0; round < 5; ++round) {
            for (auto& state : states) {
                platform::fiber_switch(state.self);
                EXPECT_EQ(platform::fiber_current(), home);
            }
        }
        std::vector<int> expected;
        for (int round = 0; round < 4; ++round) {
            for (int id = 1; id <= 3; ++id) {
                expected.push_back(id * 1000 + round);
            }
        }
        expected.insert(expected.end(), {-1, -2, -3});
        EXPECT_EQ(log, expected);
        for (auto& state : states) {
            platform::fiber_delete(state.self);
        }
    });
}

#if defined(__x86_64__)
struct FpState {
    unsigned int mxcsr;
    unsigned short x87;
};

FpState read_fp() {
    FpState state{};
    __asm__ volatile("stmxcsr %0" : "=m"(state.mxcsr));
    __asm__ volatile("fnstcw %0" : "=m"(state.x87));
    return state;
}

struct FpScenario {
    platform::Fiber* home = nullptr;
    FpState at_start{};
    FpState after_switch{};
};

void fp_proc(void* argument) {
    auto* scenario = static_cast<FpScenario*>(argument);
    scenario->at_start = read_fp();
    std::fesetround(FE_TOWARDZERO);  // both units
    platform::fiber_switch(scenario->home);
    scenario->after_switch = read_fp();
    platform::fiber_switch(scenario->home, true);
}

TEST(Fiber, EachFiberKeepsItsFloatingPointControlState) {
    on_fresh_thread([] {
        FpScenario scenario;
        scenario.home = platform::fiber_convert_thread();
        std::fesetround(FE_UPWARD);
        const FpState creator = read_fp();
        platform::Fiber* fiber = platform::fiber_create(64 * 1024, &fp_proc, &scenario);
        ASSERT_NE(fiber, nullptr);

        // The home fiber changes its mode while the new fiber has not run yet: the new
        // fiber starts with the state its creator had at creation.
        std::fesetround(FE_DOWNWARD);
        const FpState home_state = read_fp();
        platform::fiber_switch(fiber);
        EXPECT_EQ(scenario.at_start.mxcsr & 0x6000u, creator.mxcsr & 0x6000u);
        EXPECT_EQ(scenario.at_start.x87 & 0x0C00u, creator.x87 & 0x0C00u);
        // The fiber switched to toward-zero; the home fiber still rounds down.
        EXPECT_EQ(read_fp().mxcsr, home_state.mxcsr);
        EXPECT_EQ(read_fp().x87, home_state.x87);
        EXPECT_EQ(std::fegetround(), FE_DOWNWARD);

        platform::fiber_switch(fiber);
        EXPECT_EQ(scenario.after_switch.mxcsr & 0x6000u, 0x6000u);  // toward zero
        EXPECT_EQ(scenario.after_switch.x87 & 0x0C00u, 0x0C00u);
        EXPECT_EQ(std::fegetround(), FE_DOWNWARD);
        platform::fiber_delete(fiber);
        std::fesetround(FE_TONEAREST);
    });
}

// Four fibers and the home fiber each round their own way and are switched round robin
// many times: each must find its own mode every time it runs again, in both units, and
// its arithmetic must round that way.
struct RoundingFiber {
    platform::Fiber* home = nullptr;
    int mode = FE_TONEAREST;
    int rounds = 0;
    int mismatches = 0;
};

constexpr int kRoundingModes[] = {FE_TONEAREST, FE_DOWNWARD, FE_UPWARD, FE_TOWARDZERO};

// 1/3 and -1/3 in single precision: the direction each rounds tells the four modes apart
// (to nearest, 1/3 rounds up and -1/3 down).
bool division_rounds_as(int mode) {
    volatile float one = 1.0f;
    volatile float three = 3.0f;
    const bool third_up = one / three > 1.0 / 3.0;
    const bool minus_third_up = -one / three > -1.0 / 3.0;
    switch (mode) {
    case FE_UPWARD:
        return third_up && minus_third_up;
    case FE_DOWNWARD:
        return !third_up && !minus_third_up;
    case FE_TOWARDZERO:
        return !third_up && minus_third_up;
    default:
        return third_up && !minus_third_up;
    }
}

std::uint32_t x87_rounding_bits(int mode) {
    switch (mode) {
    case FE_DOWNWARD:
        return 0x0400u;
    case FE_UPWARD:
        return 0x0800u;
    case FE_TOWARDZERO:
        return 0x0C00u;
    default:
        return 0;
    }
}

bool runs_in_mode(int mode) {
    const FpState state = read_fp();
    return std::fegetround() == mode && (state.x87 & 0x0C00u) == x87_rounding_bits(mode) &&
           division_rounds_as(mode);
}

void rounding_proc(void* argument) {
    auto* fiber = static_cast<RoundingFiber*>(argument);
    std::fesetround(fiber->mode);
    for (int round = 0; round < fiber->rounds; ++round) {
        if (!runs_in_mode(fiber->mode)) {
            ++fiber->mismatches;
        }
        platform::fiber_switch(fiber->home);
    }
    platform::fiber_switch(fiber->home, true);
}

TEST(Fiber, RoundingModesStayWithTheirFibersAcrossManySwitches) {
    on_fresh_thread([] {
        platform::Fiber* home = platform::fiber_convert_thread();
        constexpr int rounds = 2000;
        RoundingFiber states[4];
        platform::Fiber* fibers[4];
        for (int i = 0; i < 4; ++i) {
            states[i] = {home, kRoundingModes[i], rounds, 0};
            fibers[i] = platform::fiber_create(64 * 1024, &rounding_proc, &states[i]);
            ASSERT_NE(fibers[i], nullptr);
        }
        // The home fiber rounds upward, unlike the first fiber's to-nearest.
        std::fesetround(FE_UPWARD);
        int home_mismatches = 0;
        for (int round = 0; round <= rounds; ++round) {
            for (platform::Fiber* fiber : fibers) {
                platform::fiber_switch(fiber);
                if (!runs_in_mode(FE_UPWARD)) {
                    ++home_mismatches;
                }
            }
        }
        EXPECT_EQ(home_mismatches, 0);
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(states[i].mismatches, 0) << "fiber " << i;
            platform::fiber_delete(fibers[i]);
        }
        std::fesetround(FE_TONEAREST);
    });
}
#endif

// Unwinding inside a fiber (backtraces, the search phase of an exception) walks the
// fiber's own frames and ends at its first frame instead of running off the stack.
struct UnwindScenario {
    platform::Fiber* home = nullptr;
    std::uintptr_t procedure_frame = 0;
    _Unwind_Reason_Code unwind_end = _URC_NO_REASON;
    int unwound_frames = 0;
    int backtrace_frames = 0;
};

constexpr int kFrameLimit = 256;

_Unwind_Reason_Code count_frame(_Unwind_Context*, void* count) {
    int& frames = *static_cast<int*>(count);
    return ++frames > kFrameLimit ? _URC_NORMAL_STOP : _URC_NO_REASON;
}

__attribute__((noinline)) void take_backtraces(UnwindScenario* scenario, int depth) {
    if (depth > 0) {
        take_backtraces(scenario, depth - 1);
        __asm__ volatile("" ::: "memory");  // keeps the recursion a real call
        return;
    }
    scenario->unwind_end = _Unwind_Backtrace(&count_frame, &scenario->unwound_frames);
    void* frames[kFrameLimit];
    scenario->backtrace_frames = backtrace(frames, kFrameLimit);
}

void unwinding_proc(void* argument) {
    auto* scenario = static_cast<UnwindScenario*>(argument);
    // This function's frame is set up right after the call into it: with a stack that
    // was 16-byte aligned at that call, the frame address is 16-byte aligned too.
    scenario->procedure_frame = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
    take_backtraces(scenario, 5);
    platform::fiber_switch(scenario->home, true);
}

TEST(Fiber, UnwindingEndsAtTheFiberEntryAndTheFirstFrameIsAligned) {
    on_fresh_thread([] {
        UnwindScenario scenario;
        scenario.home = platform::fiber_convert_thread();
        platform::Fiber* fiber = platform::fiber_create(64 * 1024, &unwinding_proc, &scenario);
        ASSERT_NE(fiber, nullptr);
        platform::fiber_switch(fiber);
        EXPECT_EQ(scenario.procedure_frame % 16, 0u);
        EXPECT_EQ(scenario.unwind_end, _URC_END_OF_STACK);
        // The six recursion frames and the procedure at least, and not much more.
        EXPECT_GE(scenario.unwound_frames, 7);
        EXPECT_LT(scenario.unwound_frames, 20);
        EXPECT_GE(scenario.backtrace_frames, 7);
        EXPECT_LT(scenario.backtrace_frames, 20);
        platform::fiber_delete(fiber);
    });
}

struct ThrowScenario {
    platform::Fiber* home = nullptr;
    std::string caught;
};

void throwing_proc(void* argument) {
    auto* scenario = static_cast<ThrowScenario*>(argument);
    try {
        platform::fiber_switch(scenario->home);  // suspended inside a try block
        throw std::runtime_error("thrown on the fiber");
    } catch (const std::exception& error) {
        scenario->caught = error.what();
    }
    platform::fiber_switch(scenario->home, true);
}

TEST(Fiber, ExceptionsUnwindTheFiberStack) {
    on_fresh_thread([] {
        ThrowScenario scenario;
        scenario.home = platform::fiber_convert_thread();
        platform::Fiber* fiber = platform::fiber_create(64 * 1024, &throwing_proc, &scenario);
        ASSERT_NE(fiber, nullptr);
        platform::fiber_switch(fiber);
        // The home stack throws and catches meanwhile.
        try {
            throw std::logic_error("thrown on the thread");
        } catch (const std::logic_error&) {
        }
        platform::fiber_switch(fiber);
        EXPECT_EQ(scenario.caught, "thrown on the fiber");
        platform::fiber_delete(fiber);
    });
}

TEST(Fiber, ManyFibersCanBeCreatedAndReleased) {
    on_fresh_thread([] {
        platform::Fiber* home = platform::fiber_convert_thread();
        for (int cycle = 0; cycle < 4; ++cycle) {
            std::vector<PingPong> states(300);
            std::vector<int> log;
            for (std::size_t i = 0; i < states.size(); ++i) {
                states[i] = {home, nullptr, &log, static_cast<int>(i), 0};
                states[i].self = platform::fiber_create(1 << 20, &ping_pong_proc, &states[i]);
                ASSERT_NE(states[i].self, nullptr);
            }
            for (auto& state : states) {
                platform::fiber_switch(state.self);
            }
            EXPECT_EQ(log.size(), states.size());
            for (auto& state : states) {
                platform::fiber_delete(state.self);
            }
        }
    });
}

int deep_recursion(volatile char* previous, int depth) {
    volatile char frame[512];
    frame[0] = static_cast<char>(depth);
    frame[511] = previous ? previous[0] : 0;
    if (depth > (1 << 24)) {  // far beyond any fiber stack here
        return 0;
    }
    return deep_recursion(frame, depth + 1) + frame[0];
}

void overflowing_proc(void*) {
    deep_recursion(nullptr, 0);
}

TEST(FiberDeathTest, StackOverflowHitsTheGuardPage) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            platform::fiber_convert_thread();
            platform::Fiber* fiber = platform::fiber_create(16 * 1024, &overflowing_proc, nullptr);
            platform::fiber_switch(fiber);
        },
        "");
}

} // namespace
