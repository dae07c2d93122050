// Buffer and memory figures of the Vulkan device, printed as "name value" lines, each ratio
// against a reference measured in the same run:
// - making and dropping small buffers placed in shared blocks against one dedicated
//   allocation per buffer;
// - one allocation and free among 30,000 holes against the same in an empty block;
// - buffers made, mapped, written, unmapped and dropped by 8 threads against 1 (throughput).
// Run with VK_LOADER_DRIVERS_SELECT='*lvp*' for the software driver.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_device.h"

namespace {

using Clock = std::chrono::steady_clock;

// The shortest of a few runs, in seconds: the least disturbed by the rest of the machine.
double bestOf(int runs, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < runs; i++) {
        const Clock::time_point start = Clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
    }
    return best;
}

double makeAndDropBuffers(rhi::RenderDevice& device, int count, bool committed) {
    std::vector<std::unique_ptr<rhi::RenderBuffer>> buffers;
    buffers.reserve(count);
    return bestOf(5, [&] {
        for (int i = 0; i < count; i++) {
            rhi::RenderBufferDesc desc = rhi::RenderBufferDesc::DefaultBuffer(64 + uint64_t(i % 16) * 64,
                                                                              rhi::RenderBufferFlag::VERTEX);
            desc.committed = committed;
            buffers.push_back(device.createBuffer(desc));
        }
        buffers.clear();
    });
}

// Seconds for count allocate-and-free pairs of 1 KiB in the allocator as it stands.
double allocateAndFree(rhi::MemoryAllocator& allocator, int count) {
    const VkMemoryRequirements requirements = {1024, 256, ~0u};
    return bestOf(5, [&] {
        for (int i = 0; i < count; i++) {
            rhi::MemoryAllocation* allocation = nullptr;
            if (allocator.allocate(requirements, {rhi::MemoryUsage::UPLOAD}, rhi::MemoryResourceKind::LINEAR,
                                   &allocation) == VK_SUCCESS) {
                allocator.free(allocation);
            }
        }
    });
}

// Buffers made, filled and dropped per second by threadCount threads at once.
double bufferCyclesPerSecond(rhi::RenderDevice& device, int threadCount, int cyclesPerThread) {
    const double seconds = bestOf(3, [&] {
        std::vector<std::thread> threads;
        for (int t = 0; t < threadCount; t++) {
            threads.emplace_back([&, t] {
                for (int i = 0; i < cyclesPerThread; i++) {
                    const uint64_t size = 1024 + uint64_t((i + t) % 8) * 512;
                    auto buffer = device.createBuffer(rhi::RenderBufferDesc::UploadBuffer(size));
                    if (void* bytes = buffer != nullptr ? buffer->map() : nullptr) {
                        std::memset(bytes, t, size);
                        buffer->unmap();
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    });
    return double(threadCount) * cyclesPerThread / seconds;
}

} // namespace

constexpr const char* kUsage =
    "usage: rhi_buffers_bench   (VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "Buffer and memory figures of the Vulkan device, each against a reference in the same run.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    auto renderInterface = rhi::createVulkanInterface();
    if (renderInterface == nullptr) {
        std::fprintf(stderr, "no Vulkan interface\n");
        return 1;
    }
    auto device = renderInterface->createDevice();
    if (device == nullptr) {
        std::fprintf(stderr, "no Vulkan device\n");
        return 1;
    }
    auto* vulkanDevice = static_cast<rhi::VulkanDevice*>(device.get());
    rhi::MemoryAllocator& allocator = *vulkanDevice->allocator;

    constexpr int bufferCount = 2000;
    const double placed = makeAndDropBuffers(*device, bufferCount, false);
    const double dedicated = makeAndDropBuffers(*device, bufferCount, true);
    bench::printLoadAverage();
    std::printf("placed_buffer_us %.2f\n", placed * 1e6 / bufferCount);
    std::printf("dedicated_buffer_us %.2f\n", dedicated * 1e6 / bufferCount);
    std::printf("placed_to_dedicated_time_ratio %.3f\n", placed / dedicated);

    constexpr int pairs = 20000;
    const double empty = allocateAndFree(allocator, pairs);
    // 60,000 allocations of 512 bytes side by side, every other one freed: 30,000 holes that
    // a 1 KiB request does not fit.
    std::vector<rhi::MemoryAllocation*> taken(60000);
    const VkMemoryRequirements small = {512, 256, ~0u};
    for (rhi::MemoryAllocation*& allocation : taken) {
        allocator.allocate(small, {rhi::MemoryUsage::UPLOAD}, rhi::MemoryResourceKind::LINEAR, &allocation);
    }
    for (size_t i = 0; i < taken.size(); i += 2) {
        allocator.free(taken[i]);
        taken[i] = nullptr;
    }
    const double holes = allocateAndFree(allocator, pairs);
    for (rhi::MemoryAllocation* allocation : taken) {
        allocator.free(allocation);
    }
    std::printf("empty_allocation_us %.3f\n", empty * 1e6 / pairs);
    std::printf("holes_30000_allocation_us %.3f\n", holes * 1e6 / pairs);
    std::printf("holes_30000_to_empty_time_ratio %.3f\n", holes / empty);

    constexpr int cycles = 4000;
    const double one = bufferCyclesPerSecond(*device, 1, cycles * 2);
    const double eight = bufferCyclesPerSecond(*device, 8, cycles);
    std::printf("buffer_cycles_per_second_1_thread %.0f\n", one);
    std::printf("buffer_cycles_per_second_8_threads %.0f\n", eight);
    std::printf("threads_8_to_1_throughput_ratio %.3f\n", eight / one);
    return 0;
}
