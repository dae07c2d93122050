// The renderer's developer GUI as the frame pipeline sees it. The tools build it; the
// application's debug toggle creates and destroys it through the factory the host hands the
// application, the present thread draws it into the swap-chain image after the game's
// picture, and the window's event filter offers it the window's input first.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "rhi/render_interface.h"
#include "ro64/common/config/user_configuration.h"

struct SDL_Window;
union SDL_Event;

namespace RO64 {

class RendererInspector {
public:
    virtual ~RendererInspector() = default;
    // Where the GUI keeps its window layout; without a call it keeps none.
    virtual void setIniFilename(const std::filesystem::path& path) = 0;
    // Records the last finished GUI frame into the present list, whose framebuffer is the
    // swap chain's and bound.
    virtual void draw(rhi::RenderCommandList* commandList) = 0;
    // On the thread that pumps the window's events; true when the GUI takes the event.
    virtual bool handleSdlEvent(const SDL_Event& event) = 0;
};

// What the application needs of the tools to offer the inspector.
struct InspectorServices {
    std::function<std::unique_ptr<RendererInspector>(rhi::RenderDevice* device, rhi::RenderSwapChain* swapChain,
                                                     UserConfiguration::GraphicsAPI graphicsAPI,
                                                     SDL_Window* sdlWindow)>
        create;
    // True while a file dialog of the tools is up: the GUI then gets no window input.
    std::function<bool()> fileDialogOpen;
};

} // namespace RO64
