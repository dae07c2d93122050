// Allocate-and-free pairs of runs of 1 to 64 descriptors in a heap of 65,536, as the Direct3D 12
// backend's descriptor sets take and return them, with a thousand runs live throughout so that
// the heap stays fragmented. Prints nanoseconds per pair.

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/d3d12/descriptor_run_allocator.h"

using rhi::DescriptorRunAllocator;

constexpr const char* kUsage =
    "usage: d3d12_descriptors_bench\n"
    "Allocate-and-free pairs of descriptor runs in a fragmented 65,536-entry heap, as the Direct3D 12\n"
    "backend takes them. Prints nanoseconds per pair.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    constexpr uint32_t HeapSize = 65536;
    constexpr int Pairs = 100000;
    constexpr size_t Live = 1000;
    DescriptorRunAllocator runs(HeapSize);
    std::mt19937 random(44);
    std::uniform_int_distribution<uint32_t> count(1, 64);
    std::vector<uint32_t> live;
    live.reserve(Live);
    for (size_t i = 0; i < Live; i++) {
        live.push_back(runs.allocate(count(random)));
    }
    // The sizes and victims are drawn before the clock starts.
    std::vector<uint32_t> sizes(Pairs);
    std::vector<uint32_t> victims(Pairs);
    std::uniform_int_distribution<uint32_t> victim(0, Live - 1);
    for (int i = 0; i < Pairs; i++) {
        sizes[i] = count(random);
        victims[i] = victim(random);
    }
    uint32_t failures = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < Pairs; i++) {
        const uint32_t offset = runs.allocate(sizes[i]);
        failures += offset == DescriptorRunAllocator::Invalid;
        runs.free(live[victims[i]]);
        live[victims[i]] = offset;
    }
    const auto end = std::chrono::steady_clock::now();
    const double nanoseconds = std::chrono::duration<double, std::nano>(end - start).count();
    bench::printLoadAverage();
    std::printf("d3d12_descriptor_pair_ns %.1f\n", nanoseconds / Pairs);
    std::printf("d3d12_descriptor_failed_allocations %u\n", failures);
    std::printf("d3d12_descriptor_free_runs %u\n", runs.freeRunCount());
    return failures == 0 ? 0 : 1;
}
