/*
 * Maps a graphics API value to a newly made backend interface, which the caller owns.
 */
#include "ro64/render/render_interface_factory.h"

namespace RO64 {

std::unique_ptr<rhi::RenderInterface> createRenderInterface(UserConfiguration::GraphicsAPI graphicsAPI) {
    if (graphicsAPI == UserConfiguration::GraphicsAPI::Vulkan) {
        return rhi::createVulkanInterface();
    }
    return nullptr;
}

} // namespace RO64
