// Two guest threads of equal priority exchange 100,000 blocking messages through two
// guest queues: every round trip hands the processor over twice between host threads.
// Prints the time per round trip.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "guestos/src/function_table.h"
#include "guestos/src/guest_call.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/rdram.h"
#include "platform/guest_memory.h"
#include "runtime/src/guest_interface.h"

namespace {

constexpr uint32_t kRoundTrips = 100'000;
// Each queue header is followed by its one-message buffer at +0x20, so headers must stay at least
// 0x40 apart; main puts a third queue at kPingQueue + 0x80.
constexpr uint32_t kPingQueue = 0x80040000u, kPongQueue = 0x80040040u;
constexpr uint32_t kIdleThread = 0x80050000u, kPingThread = 0x80050200u, kPongThread = 0x80050400u;
constexpr uint32_t kDoneWord = 0x80030000u;
// Guest entry addresses: each must equal the section address 0x80001000 plus the offset of its row
// in main's function table, such as 0x80001000 + 0x10 for ping.
constexpr uint32_t kIdle = 0x80001000u, kPing = 0x80001010u, kPong = 0x80001020u;

// Written by ping and read by main, with no lock: the release store to kDoneWord and main's
// acquire load make both values visible.
std::chrono::steady_clock::time_point g_start, g_end;

// A 32-bit guest value as a 64-bit register holds it, sign-extended: 0x80040000 becomes
// 0xFFFFFFFF80040000.
uint64_t sext(uint32_t v) { return static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(v))); }

void call(recomp_func_t shim, uint8_t* rdram, recomp_context* ctx, uint32_t a0, uint32_t a1, uint32_t a2) {
    ctx->r4 = sext(a0);
    ctx->r5 = sext(a1);
    ctx->r6 = sext(a2);
    shim(rdram, ctx);
}

void create_thread(uint8_t* rdram, recomp_context* ctx, uint32_t t, uint32_t id, uint32_t entry, uint32_t sp,
                   int32_t priority) {
    // The first four arguments travel in r4 to r7, the stack pointer and the priority on the guest
    // stack at +16 and +20. So r29 must already point into guest memory, and it is put back before
    // the start call.
    ctx->r29 -= 0x28;
    guestos::store_u32(rdram, static_cast<uint32_t>(ctx->r29) + 16, sp);
    guestos::store_u32(rdram, static_cast<uint32_t>(ctx->r29) + 20, static_cast<uint32_t>(priority));
    ctx->r4 = sext(t);
    ctx->r5 = id;
    ctx->r6 = sext(entry);
    ctx->r7 = 0;
    osCreateThread_recomp(rdram, ctx);
    ctx->r29 += 0x28;
    call(osStartThread_recomp, rdram, ctx, t, 0, 0);
}

void pong(uint8_t* rdram, recomp_context* ctx) {
    while (true) {
        // Address 0 drops the received message, and the last argument 1 makes the call block.
        call(osRecvMesg_recomp, rdram, ctx, kPingQueue, 0, 1);
        call(osSendMesg_recomp, rdram, ctx, kPongQueue, 2, 1);
    }
}

void ping(uint8_t* rdram, recomp_context* ctx) {
    g_start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kRoundTrips; ++i) {
        // Pong can answer only after this send, and ping goes on only after that answer, so at
        // most one message is under way.
        call(osSendMesg_recomp, rdram, ctx, kPingQueue, 1, 1);
        call(osRecvMesg_recomp, rdram, ctx, kPongQueue, 0, 1);
    }
    g_end = std::chrono::steady_clock::now();
    __atomic_store_n(reinterpret_cast<uint32_t*>(guestos::rdram_pointer(rdram, kDoneWord)), 1, __ATOMIC_RELEASE);
    // Nothing sends to this third queue.
    call(osRecvMesg_recomp, rdram, ctx, kPingQueue + 0x80, 0, 1); // waits for good
}

void idle(uint8_t* rdram, recomp_context* ctx) {
    // Pong comes first and both outrank idle's priority 1, so pong can already be waiting when
    // ping starts the clock.
    create_thread(rdram, ctx, kPongThread, 3, kPong, 0x80420000u, 10);
    create_thread(rdram, ctx, kPingThread, 2, kPing, 0x80410000u, 10);
    pause_self(rdram);
}

} // namespace

constexpr const char* kUsage =
    "usage: message_round_trip_bench\n"
    "Two guest threads of equal priority exchange 100,000 blocking messages. Prints the time per\n"
    "round trip.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    platform::GuestMemory memory = platform::reserve_guest_memory();
    if (memory.base == nullptr) {
        std::fprintf(stderr, "%s\n", memory.error.c_str());
        return 1;
    }
    uint8_t* rdram = memory.base;
    const GameModuleFunction rows[] = {{idle, 0x00, 0}, {ping, 0x10, 0}, {pong, 0x20, 0}};
    const GameModuleSection sections[] = {{0, 0x80001000u, 0, 0, rows, 3, {}}};
    GameModuleApi api{};
    api.sections = sections;
    api.section_count = 1;
    guestos::load_function_table(api);

    guestos::create_mesg_queue(rdram, kPingQueue, kPingQueue + 0x20, 1);
    guestos::create_mesg_queue(rdram, kPongQueue, kPongQueue + 0x20, 1);
    guestos::create_mesg_queue(rdram, kPingQueue + 0x80, kPingQueue + 0xA0, 1);

    // This thread plays the Game Start Thread: the idle thread starts at once.
    recomp_context ctx;
    guestos::prepare_fresh_context(ctx);
    // create_thread stores arguments below r29, so the stack must be set before it.
    ctx.r29 = sext(0x80300000u);
    create_thread(rdram, &ctx, kIdleThread, 1, kIdle, 0x80400000u, 1);

    auto* done = reinterpret_cast<uint32_t*>(guestos::rdram_pointer(rdram, kDoneWord));
    // The 5 ms poll adds nothing to the result, since ping took both times itself.
    while (__atomic_load_n(done, __ATOMIC_ACQUIRE) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const double total_us = std::chrono::duration<double, std::micro>(g_end - g_start).count();
    bench::printLoadAverage();
    std::printf("message round trip: %u blocking round trips between two guest threads of equal priority\n",
                kRoundTrips);
    std::printf("  %.2f us per round trip (%.0f ms in all)\n", total_us / kRoundTrips, total_us / 1000.0);
    // The guest threads never return, so the process leaves through quick_exit, which need not
    // flush stdout.
    std::fflush(stdout);
    std::quick_exit(0);
}
