// Guest process benchmarks: the cost of one switch (a bare fiber switch, and a full
// process transfer: restore, fiber switch, unwinding to the claiming frame) and the
// resident memory of 512 live processes.
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <thread>
#include <vector>

#include <kestrune/game_module_api.h>

#include "bench/guest_process/bench_guest.h"
#include "bench/load_average.h"
#include "bench/usage.h"
#include "guestos/src/function_table.h"
#include "platform/fiber.h"
#include "runtime/src/guest_process.h"

namespace {

using Clock = std::chrono::steady_clock;

double nanoseconds_since(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count();
}

// The second field of statm is the resident size in pages, hence the multiplication by the page
// size.
std::uint64_t resident_bytes() {
    std::ifstream statm("/proc/self/statm");
    std::uint64_t size = 0;
    std::uint64_t resident = 0;
    statm >> size >> resident;
    return resident * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
}

// The fiber that bounce returns to; it has to be set before the first switch into bounce.
platform::Fiber* g_home = nullptr;

void bounce(void*) {
    for (;;) {
        platform::fiber_switch(g_home);
    }
}

double bare_fiber_switch_ns() {
    double result = 0;
    // The measurement gets a thread of its own, since that thread is converted into a fiber.
    std::thread([&] {
        g_home = platform::fiber_convert_thread();
        platform::Fiber* other = platform::fiber_create(0x100000, &bounce, nullptr);
        constexpr int rounds = 200000;
        // Untimed switches first, so that the first entry into the new fiber is not in the result.
        for (int i = 0; i < 1000; ++i) {
            platform::fiber_switch(other);
        }
        const auto start = Clock::now();
        for (int i = 0; i < rounds; ++i) {
            platform::fiber_switch(other);
        }
        // Each pass switches there and back, so 200,000 passes are 400,000 switches.
        result = nanoseconds_since(start) / (2.0 * rounds);
        platform::fiber_delete(other);
    }).join();
    return result;
}

// Sets the mask that was just read, so the thread's signal state stays as it was while each pass
// still makes the call.
double signal_mask_call_ns() {
    sigset_t mask;
    sigset_t old;
    sigprocmask(SIG_SETMASK, nullptr, &mask);
    constexpr int rounds = 200000;
    const auto start = Clock::now();
    for (int i = 0; i < rounds; ++i) {
        sigprocmask(SIG_SETMASK, &mask, &old);
    }
    return nanoseconds_since(start) / rounds;
}

// Guest memory with one register context. word() masks addresses exactly as W does in the guest
// code, so a count written here is the one the guest reads.
struct Guest {
    // Filling the 16 MiB with zeros touches its pages at construction, so guest writes to it later
    // hardly add to the resident memory measured around a run.
    std::vector<std::uint8_t> memory = std::vector<std::uint8_t>(BG_RDRAM_BYTES);
    recomp_context ctx{};
    std::uint32_t& word(std::uint32_t address) {
        return *reinterpret_cast<std::uint32_t*>(memory.data() + (address & 0x1FFFFFFFu));
    }
    void run(recomp_func_t function) {
        // Only the stack pointer is set again for each run; the other registers keep what the last
        // run left.
        ctx.r29 = static_cast<gpr>(static_cast<std::int64_t>(static_cast<std::int32_t>(BG_ROOT_SP)));
        function(memory.data(), &ctx);
    }
};

// Must run before any guest code: the processes are started by guest address, BG_PONG or BG_PARK,
// and not by a host pointer. Row offsets are relative to the section's base, so bg_ping is at
// 0x1000. The tables are static, so pointers to them stay valid after the return.
void load_functions() {
    static const GameModuleFunction rows[] = {
        {&bg_save_context, BG_SAVE_CONTEXT - 0x80000000u, 0},
        {&bg_ping, BG_PING - 0x80000000u, 0},
        {&bg_spawner, BG_SPAWNER - 0x80000000u, 0},
        {&bg_pong, BG_PONG - 0x80000000u, 0},
        {&bg_park, BG_PARK - 0x80000000u, 0},
    };
    static GameModuleSection section{};
    section.vram = 0x80000000u;
    section.functions = rows;
    section.function_count = sizeof rows / sizeof rows[0];
    static GameModuleApi api{};
    api.sections = &section;
    api.section_count = 1;
    guestos::load_function_table(api);
}

double process_transfer_ns() {
    double result = 0;
    std::thread([&] {
        Guest guest;
        guest.word(BG_ROUNDS) = 1000;
        guest.run(&bg_ping);  // warm-up on this thread's process table
        constexpr std::uint32_t rounds = 200000;
        guest.word(BG_ROUNDS) = rounds;
        const auto start = Clock::now();
        guest.run(&bg_ping);
        // A round trip is two transfers, so 200,000 rounds are divided by 400,000. Starting pong
        // is also inside the timed span, but happens once per run.
        result = nanoseconds_since(start) / (2.0 * rounds);
    }).join();
    return result;
}

} // namespace

constexpr const char* kUsage =
    "usage: guest_process_bench\n"
    "The cost of a bare fiber switch and of a full guest process transfer, and the resident memory\n"
    "of 512 live processes.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    load_functions();
    const double bare = bare_fiber_switch_ns();
    const double mask = signal_mask_call_ns();
    const double transfer = process_transfer_ns();
    bench::printLoadAverage();
    std::printf("fiber switch:                              %8.1f ns\n", bare);
    std::printf("a signal-mask system call (for scale):     %8.1f ns\n", mask);
    std::printf("process transfer (restore to claim):       %8.1f ns\n", transfer);

    std::thread([] {
        Guest guest;
        // For the spawner this word is the number of processes to enter. The divisor 512 and the
        // printed text below repeat it and have to change with it.
        guest.word(BG_ROUNDS) = 512;
        const std::uint64_t before = resident_bytes();
        guest.run(&bg_spawner);
        // Read while all the entered processes are still parked and the guest memory still exists,
        // so the difference is what the processes added.
        const std::uint64_t after = resident_bytes();
        const double growth = static_cast<double>(after - before);
        std::printf("live processes:                            %8u\n", runtime::live_process_count());
        std::printf("resident memory of 512 live processes:     %8.2f MiB (%.1f KiB each)\n",
                    growth / (1024.0 * 1024.0), growth / 1024.0 / 512.0);
    }).join();
    return 0;
}
