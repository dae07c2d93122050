// Specializations per second of one SPIR-V module over 1,000 random descriptions, on 1 and on 7
// threads at once, and the heap allocations that the specializations make once each thread has
// warmed up (the aim is none).
//
// The module is the largest that the build makes for specialization: the raster pixel shader with
// a flat colour, which the shader cache specializes for every description of single-sample targets.
//
//   specializer_bench [ROUNDS]   rounds over the 1,000 descriptions per measurement (default 5)
#include <algorithm>
#include <atomic>
#include <barrier>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <random>
#include <span>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "ro64/shaders/modules/rasterSpecializedFlatPS.h"
#include "ro64/shaders/spirv/spirv_specializer.h"

namespace {

std::atomic<uint64_t> allocations{0};

} // namespace

// Every allocation of the program is counted.
void* operator new(size_t size) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* memory = std::malloc(size != 0 ? size : 1)) {
        return memory;
    }
    throw std::bad_alloc();
}
void operator delete(void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, size_t) noexcept { std::free(memory); }

namespace {

using Clock = std::chrono::steady_clock;
using RO64::SpirvSpecializer;

constexpr int Descriptions = 1000;

struct Measurement {
    double specializationsPerSecond = 0.0;
    uint64_t allocationsAfterWarmUp = 0;
    bool failed = false;
};

Measurement measure(const RO64::SpirvShader& shader,
                    const std::vector<std::vector<SpirvSpecializer::SpecConstant>>& descriptions, int threadCount,
                    int rounds) {
    std::barrier start(threadCount + 1);
    std::barrier done(threadCount + 1);
    std::atomic<bool> failed{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < threadCount; t++) {
        threads.emplace_back([&, t] {
            std::vector<uint32_t> words;
            const auto runAll = [&] {
                for (int i = 0; i < Descriptions; i++) {
                    const auto& constants = descriptions[(i + t * 131) % Descriptions];
                    if (!SpirvSpecializer::run(shader, constants.data(), uint32_t(constants.size()), words, true)) {
                        failed = true;
                    }
                }
            };
            runAll();  // warm-up: the thread's working vectors reach their size
            start.arrive_and_wait();
            for (int r = 0; r < rounds; r++) {
                runAll();
            }
            done.arrive_and_wait();
        });
    }
    start.arrive_and_wait();
    const uint64_t allocationsBefore = allocations.load();
    const Clock::time_point begin = Clock::now();
    done.arrive_and_wait();
    const double seconds = std::chrono::duration<double>(Clock::now() - begin).count();
    const uint64_t allocationsAfter = allocations.load();
    for (std::thread& thread : threads) {
        thread.join();
    }
    Measurement result;
    result.specializationsPerSecond = double(threadCount) * rounds * Descriptions / seconds;
    result.allocationsAfterWarmUp = allocationsAfter - allocationsBefore;
    result.failed = failed;
    return result;
}

} // namespace

constexpr const char* kUsage =
    "usage: specializer_bench [ROUNDS=5]\n"
    "Specializations per second of the raster pixel shader over 1,000 descriptions on 1 and 7 threads,\n"
    "and the heap allocations after the warm-up (aim: none).\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    const std::span<const uint32_t> module = RO64::ShaderModules::rasterSpecializedFlatPS;
    RO64::SpirvShader shader;
    if (!shader.parse(module.data(), module.size_bytes())) {
        return 1;
    }

    // Five random words per description: the combiner and other-mode words and the flags.
    std::mt19937 random(1000);
    std::uniform_int_distribution<uint32_t> word;
    std::vector<std::vector<SpirvSpecializer::SpecConstant>> descriptions(Descriptions);
    for (auto& constants : descriptions) {
        for (uint32_t id = 0; id < 5; id++) {
            constants.push_back({id, {word(random)}});
        }
    }

    const Measurement one = measure(shader, descriptions, 1, rounds);
    const Measurement seven = measure(shader, descriptions, 7, rounds);
    if (one.failed || seven.failed) {
        std::fputs("a specialization failed\n", stderr);
        return 1;
    }
    bench::printLoadAverage();
    std::printf("module_words %zu\n", module.size());
    std::printf("specializations_per_second_1_thread %.0f\n", one.specializationsPerSecond);
    std::printf("specializations_per_second_7_threads %.0f\n", seven.specializationsPerSecond);
    std::printf("specializations_per_second_per_thread_of_7 %.0f\n", seven.specializationsPerSecond / 7);
    std::printf("heap_allocations_after_warm_up_1_thread %llu\n", (unsigned long long)one.allocationsAfterWarmUp);
    std::printf("heap_allocations_after_warm_up_7_threads %llu\n", (unsigned long long)seven.allocationsAfterWarmUp);
    return 0;
}
