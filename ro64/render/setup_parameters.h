// The numbers the application's set-up derives from the machine, the device and the user
// configuration: thread counts, the texture memory limit, the swap chain's description and the
// antialiasing that the device can do.
#pragma once

#include <cstdint>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"

namespace RO64 {

struct SetupThreadCounts {
    uint32_t shader = 1;
    uint32_t ubershader = 1;
    uint32_t textureStream = 1;
};

// Half the hardware threads compile shaders, all but two build the ubershader, a quarter
// stream textures; at least one each.
SetupThreadCounts setupThreadCounts(uint32_t threadsAvailable);

// Two thirds of the dedicated video memory, at least 512 MiB.
uint64_t textureMemoryLimit(uint64_t dedicatedVideoMemory);

// Three textures with `displayBuffering` 1, else two; a frame latency for the present wait
// only when the device has it.
rhi::RenderSwapChainDesc swapChainDescFor(const rhi::RenderWindow& window, const UserConfiguration& config,
                                          const rhi::RenderDeviceCapabilities& capabilities,
                                          UserConfiguration::GraphicsAPI graphicsAPI);

// The configuration with antialiasing off when the colour or the depth format cannot take its
// sample count.
void disableUnsupportedAntialiasing(UserConfiguration& config, rhi::RenderSampleCounts colorCounts,
                                    rhi::RenderSampleCounts depthCounts);

} // namespace RO64
