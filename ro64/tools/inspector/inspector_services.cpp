/*
 * Fills in the callbacks through which the application creates its debug inspector and asks
 * whether a file dialog is open, so that the caller handles the result only as a
 * RendererInspector.
 */
#include "ro64/tools/inspector/inspector_services.h"

#include "ro64/tools/dialogs/file_dialog.h"
#include "ro64/tools/inspector/inspector.h"

namespace RO64 {

InspectorServices makeInspectorServices() {
    InspectorServices services;
    services.create = [](rhi::RenderDevice* device, rhi::RenderSwapChain* swapChain,
                         UserConfiguration::GraphicsAPI graphicsAPI,
                         SDL_Window* sdlWindow) -> std::unique_ptr<RendererInspector> {
        return std::make_unique<Inspector>(device, swapChain, graphicsAPI, sdlWindow);
    };
    services.fileDialogOpen = [] { return FileDialog::isOpen.load(); };
    return services;
}

} // namespace RO64
