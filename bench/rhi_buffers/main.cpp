// Creates 10,000 small buffers on the Vulkan device and reports the time it took and how many
// device memory allocations were needed. Run with VK_LOADER_DRIVERS_SELECT='*lvp*' for the
// software driver.

#include <chrono>
#include <cstdio>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_device.h"

// Measures how well the device's allocator packs many small buffers into few device memory
// allocations. It notes the allocation count, times the creation of 10,000 buffers, reads the
// statistics while all of them are alive, then times their release. The closing line compares the
// results with the aim, but a miss does not change the exit status.
int main() {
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
    // The cast is unchecked and relies on the interface above being the Vulkan one; it gives
    // access to the allocator's statistics.
    auto* vulkanDevice = static_cast<rhi::VulkanDevice*>(device.get());
    std::printf("device: %s\n", device->getDescription().name.c_str());

    constexpr int count = 10000;
    const uint32_t before = vulkanDevice->allocator->stats().deviceMemoryCount;
    std::vector<std::unique_ptr<rhi::RenderBuffer>> buffers;
    // Keeps growth of the list itself out of the creation time.
    buffers.reserve(count);
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < count; i++) {
        // Sizes cycle from 64 to 1024 bytes in steps of 64: i = 17 gives 128. Every third buffer
        // is a constant buffer, so sizes and usages mix.
        const uint64_t size = 64 + uint64_t(i % 16) * 64;
        const rhi::RenderBufferFlags flags = (i % 3 == 0) ? rhi::RenderBufferFlag::CONSTANT
                                                          : rhi::RenderBufferFlag::VERTEX | rhi::RenderBufferFlag::INDEX;
        buffers.push_back(device->createBuffer(rhi::RenderBufferDesc::DefaultBuffer(size, flags)));
    }
    const auto created = std::chrono::steady_clock::now();
    // Must come before the clear, or the byte figures would no longer cover the buffers.
    const rhi::MemoryAllocatorStats stats = vulkanDevice->allocator->stats();
    buffers.clear();
    const auto destroyed = std::chrono::steady_clock::now();

    const double createMs = std::chrono::duration<double, std::milli>(created - start).count();
    const double destroyMs = std::chrono::duration<double, std::milli>(destroyed - created).count();
    std::printf("buffers created: %d\n", count);
    std::printf("create time: %.1f ms (%.2f us per buffer)\n", createMs, createMs * 1000.0 / count);
    std::printf("destroy time: %.1f ms\n", destroyMs);
    // Subtracting the earlier count leaves out memory allocated during device creation; the byte
    // totals below have no such baseline.
    std::printf("device memory allocations: %u\n", stats.deviceMemoryCount - before);
    std::printf("bytes in buffers: %llu, device memory bytes: %llu\n", (unsigned long long)stats.allocatedBytes,
                (unsigned long long)stats.deviceMemoryBytes);
    std::printf("aim: at most 8 allocations in under 200 ms: %s\n",
                (stats.deviceMemoryCount - before) <= 8 && createMs < 200.0 ? "met" : "missed");
    return 0;
}
