// A guest thread destroyed while it runs inside one of its processes ends through its
// own stack: the thread body sees the termination and hands over to the next thread.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "guestos/src/threads.h"
#include "tests/support/stack_overflow.h"
#include "runtime/src/guest_interface.h"
#include "runtime/src/guest_process.h"
#include "tests/runtime/guest_process_test_support.h"

namespace {

constexpr std::uint32_t doomed_thread_address = 0x80005000u;
constexpr std::uint32_t doomed_process_address = 0x80005100u;
constexpr std::uint32_t witness_thread_address = 0x80005200u;
constexpr std::uint32_t doomed_record = 0x80060000u;
constexpr std::uint32_t witness_record = 0x80060200u;
constexpr std::uint32_t witness_word = 0x80010040u;
constexpr std::uint32_t root_unwound_word = 0x80010044u;

GuestMachine* g_machine = nullptr;

struct RootFrameProbe {
    ~RootFrameProbe() { g_machine->word(root_unwound_word) += 1; }
};

// Guest thread 1: starts the witness (lower priority, so it waits), then enters a
// process that destroys the thread.
void doomed_thread(std::uint8_t* rdram, recomp_context* ctx) {
    guestos::start_guest_thread(rdram, witness_record);
    RootFrameProbe probe;
    g_machine->word(FX_ARG_TOP) = FX_TOP(0);
    g_machine->word(FX_ARG_ENTRY) = doomed_process_address;
    g_machine->word(FX_ARG_VALUE) = 0;
    fx_enter_once(rdram, ctx);
    g_machine->word(FX_FAILED) = 0xD0;  // the thread must not go on
}

void doomed_process(std::uint8_t* rdram, recomp_context* ctx) {
    ctx->r4 = 0;  // the calling thread
    osDestroyThread_recomp(rdram, ctx);
    g_machine->word(FX_FAILED) = 0xD1;
}

// Guest thread 2: runs once the first one has ended; notes the live processes.
void witness_thread(std::uint8_t* rdram, recomp_context*) {
    g_machine->word(witness_word) = 1u + runtime::live_process_count();
    guestos::pause_self(rdram);
}

TEST(GuestProcessThread, ThreadDestroyedInsideAProcessEndsThroughItsRoot) {
    // Guest threads outlive the test body: their memory is never released.
    g_machine = new GuestMachine({{doomed_thread_address, &doomed_thread},
                                  {doomed_process_address, &doomed_process},
                                  {witness_thread_address, &witness_thread}});
    std::uint8_t* rdram = g_machine->rdram();
    guestos::create_guest_thread(rdram, doomed_record, 1, doomed_thread_address, 0, 0x80300000u, 20);
    guestos::create_guest_thread(rdram, witness_record, 2, witness_thread_address, 0, 0x80310000u, 10);
    guestos::start_guest_thread(rdram, doomed_record);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (g_machine->word(witness_word) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(g_machine->word(witness_word), 1u);  // the process finished with its thread
    EXPECT_EQ(g_machine->word(root_unwound_word), 1u);
    EXPECT_EQ(g_machine->word(FX_FAILED), 0u);
}

// A stack overflow on a guest thread, in its body or inside one of its processes, must
// reach a crash handler that runs on an alternate signal stack: the runtime gives each of
// its threads one.
constexpr std::uint32_t overflow_thread_address = 0x80005300u;
constexpr std::uint32_t overflow_process_thread_address = 0x80005400u;
constexpr std::uint32_t overflow_process_address = 0x80005500u;
constexpr std::uint32_t overflow_record = 0x80060400u;

void overflowing_body(std::uint8_t*, recomp_context*) { test_support::recurse_without_end(1); }

void thread_entering_overflowing_process(std::uint8_t* rdram, recomp_context* ctx) {
    g_machine->word(FX_ARG_TOP) = FX_TOP(0);
    g_machine->word(FX_ARG_ENTRY) = overflow_process_address;
    g_machine->word(FX_ARG_VALUE) = 0;
    fx_enter_once(rdram, ctx);
}

TEST(GuestThreadStackDeathTest, OverflowReachesAHandlerOnTheAlternateStack) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const struct {
        const char* where;
        std::uint32_t entry;
    } cases[] = {
        {"thread body", overflow_thread_address},
        {"guest process", overflow_process_thread_address},
    };
    for (const auto& overflow : cases) {
        EXPECT_EXIT(
            {
                test_support::install_overflow_reporter();
                g_machine = new GuestMachine({{overflow_thread_address, &overflowing_body},
                                              {overflow_process_thread_address, &thread_entering_overflowing_process},
                                              {overflow_process_address, &overflowing_body}});
                std::uint8_t* rdram = g_machine->rdram();
                guestos::create_guest_thread(rdram, overflow_record, 1, overflow.entry, 0, 0x80300000u, 20);
                guestos::start_guest_thread(rdram, overflow_record);
                for (;;) pause();
            },
            ::testing::ExitedWithCode(3), "overflow reported")
            << overflow.where;
    }
}

} // namespace
