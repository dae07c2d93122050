// Direct3D 12 drivers known to misbehave: for some, the renderer switches to Vulkan; for one,
// it leaves the hardware resolve alone. Vulkan devices never match.
#pragma once

#include <cstdint>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"

namespace RO64 {

// A driver version a.b.c.d as one number, compared unsigned.
constexpr uint64_t driverVersion(uint64_t a, uint64_t b, uint64_t c, uint64_t d) {
    return a << 48 | b << 32 | c << 16 | d;
}

struct DeviceWorkaround {
    bool fallBackToVulkan = false;
    bool usesHardwareResolve = false;
};

// `graphicsAPI` is the API in use; `config` holds the API that was configured, the resolve
// and the colour-format settings.
DeviceWorkaround findDeviceWorkaround(UserConfiguration::GraphicsAPI graphicsAPI, const UserConfiguration& config,
                                      const rhi::RenderDeviceDescription& description,
                                      const rhi::RenderDeviceCapabilities& capabilities);

} // namespace RO64
