// The entries of the Game editor's antialiasing combo: those whose sample count both the
// colour and the depth format of the render targets support.
#pragma once

#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"

namespace RO64 {

struct AntialiasingEntry {
    UserConfiguration::Antialiasing value;
    const char* name;
};

// In the order None, MSAA 2X, MSAA 4X, MSAA 8X; each listed when its count is in both masks.
std::vector<AntialiasingEntry> supportedAntialiasing(rhi::RenderSampleCounts colorCounts,
                                                     rhi::RenderSampleCounts depthCounts);
// The same for the device's render-target formats (high colour or standard).
std::vector<AntialiasingEntry> supportedAntialiasing(const rhi::RenderDevice& device, bool usesHDR);
// The combo is usable only where sample positions can be programmed.
bool antialiasingSelectable(const rhi::RenderDeviceCapabilities& capabilities);
// The shown name of a value; "Unknown" outside the range.
const char* antialiasingName(UserConfiguration::Antialiasing value);

} // namespace RO64
