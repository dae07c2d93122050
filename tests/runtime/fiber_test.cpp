// The fiber layer: switching, per-fiber floating-point control state, exceptions inside
// fibers, and the guard page below each stack.
#include <gtest/gtest.h>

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
#endif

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
