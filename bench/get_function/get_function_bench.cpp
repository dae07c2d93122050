// get_function on a table of 4,000 guest functions: nanoseconds per lookup, for
// addresses in a scattered order (as indirect calls of a game come) and in a loop over
// one hot address.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "guestos/src/function_table.h"
#include "runtime/src/guest_interface.h"

namespace {

// Every table row holds this one function; the lookups only take its address and never call it.
void guest_function(uint8_t*, recomp_context*) {}

constexpr uint32_t kFunctions = 4000;

} // namespace

constexpr const char* kUsage =
    "usage: get_function_bench\n"
    "get_function on a table of 4,000 guest functions. Prints nanoseconds per lookup for scattered\n"
    "addresses and for one hot address.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // Functions of varied sizes across three sections, as a game module lays them out.
    std::vector<std::vector<GameModuleFunction>> rows(3);
    std::vector<uint32_t> addresses;
    // The fixed seed gives the same function sizes and the same lookup order in every run, so
    // results can be compared.
    std::mt19937 rng(12345);
    const uint32_t bases[3] = {0x80000400u, 0x80100000u, 0x80200000u};
    for (uint32_t i = 0; i < kFunctions; ++i) {
        const uint32_t s = i % 3;
        // Offsets rise within a section, each 16 to 492 bytes past the one before. The fullest
        // section gets 1,334 functions, so its last offset is at most 1,333 × 492 = 655,836, which
        // is less than the distance to the next base: sections never overlap.
        const uint32_t offset = rows[s].empty() ? 0 : rows[s].back().offset + 4 * (4 + rng() % 120);
        rows[s].push_back({guest_function, offset, 0});
        addresses.push_back(bases[s] + offset);
    }
    // The sections point into rows, so they are built once rows is full; a later push_back could
    // move that storage.
    std::vector<GameModuleSection> sections;
    for (uint32_t s = 0; s < 3; ++s) {
        sections.push_back({0, bases[s], 0, s, rows[s].data(), rows[s].size(), {}});
    }
    GameModuleApi api{};
    api.sections = sections.data();
    api.section_count = sections.size();
    guestos::load_function_table(api);

    std::vector<uint32_t> order;
    constexpr size_t kLookups = 20'000'000;
    order.reserve(1 << 16);
    for (size_t i = 0; i < (1 << 16); ++i) {
        // Drawing the addresses beforehand keeps the generator out of the timed loop, which goes
        // through these 65,536 entries about 305 times.
        order.push_back(addresses[rng() % kFunctions]);
    }

    // Summing the results and printing them below keeps the compiler from dropping the lookups.
    uintptr_t sink = 0;
    auto start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kLookups; ++i) {
        sink += reinterpret_cast<uintptr_t>(get_function(order[i & 0xFFFF]));
    }
    auto scattered = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();

    // Entry 1234 is in the second section (1234 % 3 = 1), at row 411.
    const uint32_t hot = addresses[1234];
    start = std::chrono::steady_clock::now();
    for (size_t i = 0; i < kLookups; ++i) {
        sink += reinterpret_cast<uintptr_t>(get_function(hot + static_cast<uint32_t>(sink & 0)));
    }
    auto same = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();

    bench::printLoadAverage();
    std::printf("get_function: %u functions, %zu lookups each run\n", kFunctions, kLookups);
    std::printf("  scattered addresses: %.2f ns per lookup\n", scattered / kLookups);
    std::printf("  one hot address:     %.2f ns per lookup\n", same / kLookups);
    std::printf("  (checksum %zu)\n", static_cast<size_t>(sink & 0xFFFF));
    return 0;
}
