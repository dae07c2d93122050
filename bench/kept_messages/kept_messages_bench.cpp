// Messages kept for a full guest queue: N timer messages find their queue full and wait;
// then the game takes one message at a time, and every receive lets the next kept one in.
// The time should grow with N, not with N squared: prints the time for 10,000 and for
// 80,000 kept messages and their ratio (8 for linear).
#include <algorithm>
#include <chrono>
#include <cstdio>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "guestos/src/external_messages.h"
#include "guestos/src/message_queues.h"
#include "guestos/src/rdram.h"
#include "guestos/src/scheduler.h"
#include "platform/guest_memory.h"

namespace {

constexpr uint32_t kQueue = 0x80040000u;
constexpr uint32_t kArray = 0x80040100u;
constexpr uint32_t kOut = 0x80040200u;

// Milliseconds to keep `count` messages and deliver them all again.
double keep_and_deliver(uint8_t* rdram, uint32_t count) {
    guestos::create_mesg_queue(rdram, kQueue, kArray, 1);
    guestos::send_mesg(rdram, kQueue, 0xFFFFFFFFu, 0);
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < count; ++i) {
        guestos::post_external_message(kQueue, i, false, guestos::kEventTimer);
    }
    guestos::drain_external_messages(rdram);
    uint32_t received = 0;
    while (guestos::recv_mesg(rdram, kQueue, kOut, 0) == 0) {
        ++received;
    }
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (received != count + 1 || guestos::load_u32(rdram, kOut) != count - 1) {
        std::fprintf(stderr, "kept_messages: %u of %u messages arrived\n", received, count + 1);
    }
    return ms;
}

double best_of(uint8_t* rdram, uint32_t count, int rounds) {
    double best = 1e300;
    for (int i = 0; i < rounds; ++i) {
        best = std::min(best, keep_and_deliver(rdram, count));
    }
    return best;
}

} // namespace

constexpr const char* kUsage =
    "usage: kept_messages_bench\n"
    "Timer messages kept for a full guest queue, 10,000 and 80,000 of them. Prints both times and\n"
    "their ratio (8 for linear growth).\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    platform::GuestMemory memory = platform::reserve_guest_memory();
    if (memory.base == nullptr) {
        std::fprintf(stderr, "%s\n", memory.error.c_str());
        return 1;
    }
    guestos::mark_game_thread();
    guestos::set_event_requeue_flags({1, 1, 1, 0, 0, 0, 1});
    const double small = best_of(memory.base, 10'000, 5);
    const double large = best_of(memory.base, 80'000, 5);
    bench::printLoadAverage();
    std::printf("kept_messages_10000_ms %.3f\n", small);
    std::printf("kept_messages_80000_ms %.3f\n", large);
    std::printf("kept_messages_ratio_80000_to_10000 %.2f\n", large / small);
    return 0;
}
