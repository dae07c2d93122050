/*
 * Runs a private ImGui context next to any other in the process, from input to recorded draw
 * commands. newFrame takes the locks, makes the context current and feeds it size, time and queued
 * input; endFrame turns the widgets into draw data and undoes this in reverse. draw later records
 * that data under the same locks, so it cannot meet a half-built frame. Calls to newFrame and
 * endFrame must pair up on one thread, since the locks are held in between.
 */
#include "ro64/tools/inspector/inspector.h"

#include <SDL2/SDL_video.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "imgui.h"
#include "platform/gui_lock.h"
#include "ro64/tools/inspector/inspector_vulkan_renderer.h"
#include "ro64/tools/overlay_3d_context.h"

namespace RO64 {

namespace {

// The ini path outlives the context that points at it; one inspector exists at a time.
std::string& iniFilename() {
    static std::string name;
    return name;
}

} // namespace

// The lock is declared before the saved context, so the current context is read only once the lock
// is held. The destructor's body runs before its members are destroyed, so the old context is back
// before the lock is released.
class Inspector::ContextScope {
public:
    explicit ContextScope(ImGuiContext* context) : lock(platform::gui_lock()), previous(ImGui::GetCurrentContext()) {
        ImGui::SetCurrentContext(context);
    }
    ~ContextScope() { ImGui::SetCurrentContext(previous); }
    // For the destructor: the context is going away, so it is never put back.
    void forget(ImGuiContext* context) {
        if (previous == context) {
            previous = nullptr;
        }
    }

private:
    std::lock_guard<std::mutex> lock;
    ImGuiContext* previous;
};

Inspector::Inspector(rhi::RenderDevice* device_, rhi::RenderSwapChain* swapChain_,
                     UserConfiguration::GraphicsAPI graphicsAPI_, SDL_Window* sdlWindow_)
    : device(device_), swapChain(swapChain_), graphicsAPI(graphicsAPI_), sdlWindow(sdlWindow_) {
    // ContextScope cannot be used here, as the context it would switch to does not exist yet.
    std::lock_guard lock(platform::gui_lock());
    ImGuiContext* previous = ImGui::GetCurrentContext();
    IMGUI_CHECKVERSION();
    // Creating a context leaves the current one current when there is one.
    context = ImGui::CreateContext();
    ImGui::SetCurrentContext(context);
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;  // no layout file without a folder of the user's
    io.ConfigFlags |= ImGuiConfigFlags_NoMouseCursorChange;
    io.BackendPlatformName = "kestrune_inspector";
    ImGui::StyleColorsDark();
    // Stores the address of the input member in the context, so the context must not be used after
    // this object is gone.
    input.bindTo(io);
    // Seeds the size, since resize events report only later changes.
    if (sdlWindow != nullptr) {
        int w = 0;
        int h = 0;
        SDL_GetWindowSize(sdlWindow, &w, &h);
        input.setWindowSize(w, h);
    }
    if (graphicsAPI == UserConfiguration::GraphicsAPI::Vulkan) {
        renderer = InspectorVulkanRenderer::create(device, swapChain);
    }
    if (renderer == nullptr) {
        unsigned char* pixels = nullptr;
        int w = 0;
        int h = 0;
        io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);  // frames need a built atlas
    }
    ImGui::SetCurrentContext(previous);
}

Inspector::~Inspector() {
    ContextScope scope(context);
    // The renderer goes first, while its context still exists and is current.
    renderer.reset();
    scope.forget(context);
    ImGui::DestroyContext(context);
    context = nullptr;
}

void Inspector::setIniFilename(const std::filesystem::path& path) {
    ContextScope scope(context);
    // ImGui keeps only the pointer, so the text is stored in the static string before its address
    // is taken.
    iniFilename() = path.string();
    ImGui::GetIO().IniFilename = iniFilename().c_str();
}

void Inspector::newFrame(RenderWorker*) {
    // The GUI lock is a plain mutex held until endFrame, so calling draw or setIniFilename on this
    // thread inside a frame would deadlock.
    frameGuiLock = std::unique_lock(platform::gui_lock());
    frameLock = std::unique_lock(frameMutex);
    contextBeforeFrame = ImGui::GetCurrentContext();
    ImGui::SetCurrentContext(context);

    ImGuiIO& io = ImGui::GetIO();
    float width = float(input.windowWidth());
    float height = float(input.windowHeight());
    if ((width <= 0.0f || height <= 0.0f) && swapChain != nullptr) {
        width = float(swapChain->getWidth());
        height = float(swapChain->getHeight());
    }
    io.DisplaySize = ImVec2(width, height);
    const auto now = std::chrono::steady_clock::now();
    float delta = 1.0f / 60.0f;
    if (hadFrame) {
        // ImGui needs a time step above zero, so two frames on the same clock tick count as 0.1
        // ms. The first frame has no predecessor and uses 1/60 s.
        delta = std::max(std::chrono::duration<float>(now - lastFrameTime).count(), 0.0001f);
    }
    io.DeltaTime = delta;
    lastFrameTime = now;
    hadFrame = true;
    // Must come before ImGui::NewFrame, which works out clicks and key presses from these IO
    // fields.
    input.apply(io);

    if (renderer != nullptr) {
        renderer->newFrame();
    }
    ImGui::NewFrame();
    Overlay3DContext::current().newFrame();
}

void Inspector::endFrame() {
    ImGui::Render();
    Overlay3DContext::current().endFrame();
    const ImGuiIO& io = ImGui::GetIO();
    input.publish(io.WantCaptureKeyboard, io.WantCaptureMouse);
    // The previous context returns while the GUI lock is still held, so no other user of that lock
    // sees this one current.
    ImGui::SetCurrentContext(contextBeforeFrame);
    contextBeforeFrame = nullptr;
    frameLock.unlock();
    frameGuiLock.unlock();
}

void Inspector::draw(rhi::RenderCommandList* commandList) {
    ContextScope scope(context);
    std::lock_guard lock(frameMutex);
    ImDrawData* drawData = ImGui::GetDrawData();
    // Draw data is null or not valid until a first frame has been rendered, which is normal when
    // presenting starts early.
    if (renderer == nullptr || drawData == nullptr || !drawData->Valid) {
        return;
    }
    renderer->render(drawData, commandList);
}

bool Inspector::handleSdlEvent(const SDL_Event& event) { return input.handleEvent(event); }

bool Inspector::handleWindowMessage(uint32_t, uint64_t, int64_t) { return false; }

} // namespace RO64
