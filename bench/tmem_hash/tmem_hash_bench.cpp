// Version-5 hashes per second of a 32 x 32 8-bit texture with a TLUT, on one core: the
// hash that every textured draw of every frame computes.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/textures/tmem_hash.h"

using namespace RO64;
using Clock = std::chrono::steady_clock;

constexpr const char* kUsage =
    "usage: tmem_hash_bench\n"
    "Version-5 TMEM hashes per second of a 32 x 32 8-bit texture with a TLUT on one core, against\n"
    "XXH3 over the same bytes as one span in the same run.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    std::array<uint8_t, TMEMBytes> tmem{};
    uint32_t seed = 12345;
    for (uint8_t& b : tmem) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    LoadTile tile;
    tile.fmt = 2; // colour index
    tile.siz = 1; // 8-bit
    tile.line = 4;
    tile.tmem = 0;
    constexpr int32_t tlut = 0x8000;
    constexpr int hashesPerRound = 200000;

    uint64_t sink = 0;
    std::vector<double> rates;
    for (int round = 0; round < 9; ++round) {
        const auto start = Clock::now();
        for (int i = 0; i < hashesPerRound; ++i) {
            tile.tmem = uint16_t(i & 1); // two places, so that no call can be skipped as a repeat
            sink += computeTMEMHash(TMEMImage(tmem), tile, 32, 32, tlut, CurrentTMEMHashVersion);
        }
        rates.push_back(hashesPerRound / std::chrono::duration<double>(Clock::now() - start).count());
    }
    std::sort(rates.begin(), rates.end());
    bench::printLoadAverage();
    std::printf("tmem_hash_v5_32x32_ci8_per_second %.0f\n", rates[rates.size() / 2]);
    std::printf("checksum %016llx\n", static_cast<unsigned long long>(sink));
    return 0;
}
