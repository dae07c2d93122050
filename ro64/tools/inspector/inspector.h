// The renderer's developer GUI: a GUI context of its own, its input taken from the window's
// events, drawn with the renderer's device into the swap-chain image after the game's
// picture. The display-list thread builds its frames between `newFrame` and `endFrame`; the
// present thread draws the last finished one; the window's event filter offers it input.
//
// The GUI library keeps its current context in one process-wide variable, which the in-game
// menu uses too: every entry here takes the process's GUI lock, makes this context current
// and puts the previous one back when it leaves. A frame holds the lock from `newFrame` to
// `endFrame`. Lock order: the present thread's inspector mutex, the GUI lock, the frame mutex.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>

#include "ro64/render/renderer_inspector.h"
#include "ro64/tools/inspector/inspector_input.h"

struct ImGuiContext;

namespace RO64 {

class InspectorVulkanRenderer;
class RenderWorker;

class Inspector : public RendererInspector {
public:
    // Only the Vulkan API draws here; with another API the GUI runs but draws nothing.
    Inspector(rhi::RenderDevice* device, rhi::RenderSwapChain* swapChain, UserConfiguration::GraphicsAPI graphicsAPI,
              SDL_Window* sdlWindow);
    ~Inspector() override;
    Inspector(const Inspector&) = delete;
    Inspector& operator=(const Inspector&) = delete;

    void setIniFilename(const std::filesystem::path& path) override;
    // Begins a GUI frame with this context current; the worker is not used.
    void newFrame(RenderWorker* worker = nullptr);
    // Finishes it, publishes what the GUI wants of the input, and puts the previous context back.
    void endFrame();
    void draw(rhi::RenderCommandList* commandList) override;
    bool handleSdlEvent(const SDL_Event& event) override;
    // There is no native window procedure here: nothing is handled.
    bool handleWindowMessage(uint32_t message, uint64_t wParam, int64_t lParam);

    // True when the GUI's renderer is set up, so that `draw` records something.
    bool canDraw() const { return renderer != nullptr; }
    ImGuiContext* getContext() const { return context; }

private:
    // Takes the GUI lock and makes this context current; puts the previous one back.
    class ContextScope;

    rhi::RenderDevice* device;
    rhi::RenderSwapChain* swapChain;
    UserConfiguration::GraphicsAPI graphicsAPI;
    SDL_Window* sdlWindow;
    ImGuiContext* context = nullptr;
    std::unique_ptr<InspectorVulkanRenderer> renderer;
    std::mutex frameMutex;
    InspectorInput input;
    // Held from newFrame to endFrame.
    std::unique_lock<std::mutex> frameGuiLock;
    std::unique_lock<std::mutex> frameLock;
    ImGuiContext* contextBeforeFrame = nullptr;
    std::chrono::steady_clock::time_point lastFrameTime;
    bool hadFrame = false;
};

} // namespace RO64
