/*
 * Derives set-up values from plain inputs by arithmetic and comparison, without keeping state.
 * Three functions return their result; the antialiasing check changes the configuration it is
 * given.
 */
#include "ro64/render/setup_parameters.h"

#include <algorithm>

namespace RO64 {

SetupThreadCounts setupThreadCounts(uint32_t threadsAvailable) {
    SetupThreadCounts counts;
    counts.shader = std::max(1u, threadsAvailable / 2);
    // The subtraction is signed so that one hardware thread gives -1 and is raised to 1; unsigned,
    // it would wrap to a huge count.
    counts.ubershader = uint32_t(std::max(1, int32_t(threadsAvailable) - 2));
    counts.textureStream = std::max(1u, threadsAvailable / 4);
    return counts;
}

uint64_t textureMemoryLimit(uint64_t dedicatedVideoMemory) {
    // 6 GiB of video memory gives 4 GiB; 600 MiB would give 400 MiB and is raised to the minimum.
    return std::max<uint64_t>(512ull * 1024 * 1024, 2 * dedicatedVideoMemory / 3);
}

rhi::RenderSwapChainDesc swapChainDescFor(const rhi::RenderWindow& window, const UserConfiguration& config,
                                          const rhi::RenderDeviceCapabilities& capabilities,
                                          UserConfiguration::GraphicsAPI graphicsAPI) {
    rhi::RenderSwapChainDesc desc;
    desc.window = window;
    desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = config.displayBuffering == 1 ? 3 : 2;
    desc.usePresentWait = capabilities.presentWait;
    // With present wait the latency is 2 on Vulkan and 1 on another API; without it the field is
    // 0.
    desc.maxFrameLatency = capabilities.presentWait ? (graphicsAPI == UserConfiguration::GraphicsAPI::Vulkan ? 2 : 1) : 0;
    return desc;
}

void disableUnsupportedAntialiasing(UserConfiguration& config, rhi::RenderSampleCounts colorCounts,
                                    rhi::RenderSampleCounts depthCounts) {
    // Sample counts are bits, so the wanted one must be set in both masks: colour 1|2|4|8 and
    // depth 1|2|4 leave nothing of 8, and antialiasing goes off.
    if ((colorCounts & depthCounts & config.msaaSampleCount()) == 0) {
        config.antialiasing = UserConfiguration::Antialiasing::None;
    }
}

} // namespace RO64
