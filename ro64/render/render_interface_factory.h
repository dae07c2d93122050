// The one place that names the render backends: it makes the render interface of a graphics
// API. Tests give the application a factory of their own.
#pragma once

#include <functional>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"

namespace RO64 {

using RenderInterfaceFactory =
    std::function<std::unique_ptr<rhi::RenderInterface>(UserConfiguration::GraphicsAPI graphicsAPI)>;

// Vulkan through the Vulkan backend; Direct3D 12 has no backend on Linux and gives null, as
// does any other value.
std::unique_ptr<rhi::RenderInterface> createRenderInterface(UserConfiguration::GraphicsAPI graphicsAPI);

} // namespace RO64
