// Version-5 hashes per second of a 32 x 32 8-bit texture with a TLUT, on one core: the
// hash that every textured draw of every frame computes. Its bytes are the 1 KiB of texels
// and the 2 KiB of palette entries they index (all of them, in this texture), and the
// version marks which entries the texels index as it streams them. The reference, measured
// in the same run, is XXH3 over 3 KiB in one call: the hashing alone, without the marking.
// Rates are by the clock and by the thread's CPU time; the median of nine rounds.
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <vector>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

#include "bench/cpu_time.h"
#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/textures/tmem_hash.h"

using namespace RO64;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUsage =
    "usage: tmem_hash_bench\n"
    "Version-5 TMEM hashes per second of a 32 x 32 8-bit texture with a TLUT on one core, by the clock\n"
    "and per CPU second, against XXH3 over the same 3 KiB in one call, measured in the same run.\n";

constexpr int HashesPerRound = 200000;
constexpr int Rounds = 9;

struct Rates {
    std::vector<double> wall;
    std::vector<double> cpu;
};

template <typename F> void round(Rates& rates, F&& hashes) {
    const auto start = Clock::now();
    const double cpuStart = bench::threadCpuSeconds();
    hashes();
    rates.wall.push_back(HashesPerRound / std::chrono::duration<double>(Clock::now() - start).count());
    rates.cpu.push_back(HashesPerRound / (bench::threadCpuSeconds() - cpuStart));
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // Away from the stack, as the renderer's TMEM is: on the stack beside the hasher's flags,
    // the texel loads could wait on the flag stores that share their address bits (4K
    // aliasing), and the rate would change with the stack's layout from one build to the next.
    static std::array<uint8_t, TMEMBytes> tmem{};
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

    uint64_t sink = 0;
    Rates hash, reference;
    // Rounds alternate with the reference, so that both see the same machine.
    for (int r = 0; r < Rounds; ++r) {
        round(hash, [&] {
            for (int i = 0; i < HashesPerRound; ++i) {
                tile.tmem = uint16_t(i & 1); // two places, so that no call can be skipped as a repeat
                sink += computeTMEMHash(TMEMImage(tmem), tile, 32, 32, tlut, CurrentTMEMHashVersion);
            }
        });
        round(reference, [&] {
            for (int i = 0; i < HashesPerRound; ++i) sink += XXH3_64bits(tmem.data() + (i & 1) * 8, 3072);
        });
    }
    bench::printLoadAverage();
    std::printf("tmem_hash_v5_32x32_ci8_per_second %.0f\n", median(hash.wall));
    std::printf("tmem_hash_v5_32x32_ci8_per_cpu_second %.0f\n", median(hash.cpu));
    std::printf("xxh3_3kib_reference_per_cpu_second %.0f\n", median(reference.cpu));
    std::printf("tmem_hash_to_reference_ratio %.3f\n", median(hash.cpu) / median(reference.cpu));
    std::printf("checksum %016llx\n", static_cast<unsigned long long>(sink));
    return 0;
}
