// Choosing the graphics API and the device: the configured API first, the other one once when
// the configuration says "Automatic", and Vulkan in place of a Direct3D 12 device that matches
// a driver workaround. Prints the device lines on standard output and every failure on
// standard error.
#pragma once

#include <memory>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"
#include "ro64/render/render_interface_factory.h"
#include "ro64/render/setup_result.h"

namespace RO64 {

struct RenderDeviceChoice {
    SetupResult result = SetupResult::Success;
    UserConfiguration::GraphicsAPI graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    // What was made, also on failure (an interface without a device).
    std::unique_ptr<rhi::RenderInterface> renderInterface;
    std::unique_ptr<rhi::RenderDevice> device;
    bool usesHardwareResolve = false;
};

RenderDeviceChoice chooseRenderDevice(const UserConfiguration& config, const RenderInterfaceFactory& factory);

} // namespace RO64
