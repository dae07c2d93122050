// Code analysis and recompiler-configuration generation on a 12 MiB image whose code region
// is filled with small functions around the fixed sites. Prints the figures.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "gamemodule/code_analysis.h"
#include "gamemodule/recomp_config.h"
#include "synthetic_image.h"

namespace {

// Times two calls on one synthetic image, code analysis alone and then configuration generation,
// running each five times and keeping the fastest run, which is the one least disturbed by other
// work on the machine. The image is built and filled before any clock starts. Generation includes
// an analysis of its own, so the two times overlap and must not be added together.
template <typename F>
double best_seconds(int runs, F&& f) {
    // Any real run beats this start value; with runs at 0 it would be returned unchanged.
    double best = 1e9;
    for (int i = 0; i < runs; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        f();
        auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double>(t1 - t0).count());
    }
    return best;
}

}  // namespace

constexpr const char* kUsage =
    "usage: recomp_config_bench\n"
    "Code analysis and recompiler-configuration generation on a 12 MiB synthetic image.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    synth::ImageBuilder image = synth::standard::build_standard_image(synth::rom_size);
    size_t filler = synth::fill_dense_code(image, 0x80000700, 0x80068C40, 0x80080000);

    gamemodule::CodeAnalysis analysis;
    double analyse_s = best_seconds(5, [&] { analysis = gamemodule::analyse_game_code(image.bytes); });

    gamemodule::RecompConfig config;
    std::string error;
    bool ok = false;
    // Each run overwrites ok, config and error, so the check below and the printed sizes reflect
    // the fifth run, which need not be the fastest one.
    double generate_s = best_seconds(5, [&] { ok = gamemodule::generate_recomp_config(image.bytes, config, error); });
    if (!ok) {
        std::fprintf(stderr, "generation failed: %s\n", error.c_str());
        return 1;
    }
    bench::printLoadAverage();
    std::printf("image: %zu bytes, %zu filler functions written\n", image.bytes.size(), filler);
    std::printf("analysis: %zu functions, %zu jump-table words, %zu pointer targets: %.1f ms (best of 5)\n",
                analysis.functions.size(), analysis.jump_table_words.size(), analysis.pointer_targets.size(),
                analyse_s * 1e3);
    std::printf("generate_recomp_config (analysis included): %llu functions, symbols %zu bytes, hooks %zu bytes: "
                "%.1f ms (best of 5)\n",
                static_cast<unsigned long long>(config.function_count), config.symbols_toml.size(),
                config.hooks_toml.size(), generate_s * 1e3);
    return 0;
}
