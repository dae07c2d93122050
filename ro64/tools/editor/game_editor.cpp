/*
 * Runs one editor frame per call to inspect and contains its failures. runFrame takes the
 * inspector mutex, opens a GUI frame and lets drawFrame handle the camera, picking and tabs, which
 * note their edits in a changes record. The guard then ends the frame, the mutex is released, and
 * the changes are published to the other threads. That order matters: publishing takes another
 * mutex and may rebuild render objects.
 */
#include "ro64/tools/editor/game_editor.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <mutex>

#include "imgui.h"
#include "imgui_internal.h"
#include "ro64/hle/state/pipeline_shared_state.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"
#include "ro64/render/vi_output_rect.h"
#include "ro64/tools/free_camera_input.h"

namespace RO64 {

int32_t GameEditor::initialColorFormat = 3;

namespace {

// Has the signature ImGui's recovery function expects of its log callback; the unnamed first
// parameter is the user data, null here.
void logRecovery(void*, const char* format, ...) {
    va_list arguments;
    va_start(arguments, format);
    std::fputs("Game editor: ", stderr);
    std::vfprintf(stderr, format, arguments);
    std::fputc('\n', stderr);
    va_end(arguments);
}

// Ends the inspector's GUI frame however the frame's body is left. When an exception unwinds
// through it, the windows, tab bars and ID scopes still open are closed first, so that the
// GUI's end-of-frame checks pass and the next frame can begin.
class FrameGuard {
public:
    // Remembers how many exceptions were already in flight. If the editor were called during
    // another unwinding, the count would start at 1, and only a second exception would trigger the
    // recovery.
    explicit FrameGuard(EditorFrameHost& host) : host(host), exceptions(std::uncaught_exceptions()) {}
    ~FrameGuard() {
        // A destructor is noexcept by default, so an exception leaving it would terminate the
        // process.
        try {
            if (std::uncaught_exceptions() > exceptions && ImGui::GetCurrentContext() != nullptr) {
                // Must come before endFrame, which would otherwise meet the scopes still open.
                ImGui::ErrorCheckEndFrameRecover(logRecovery, nullptr);
            }
            host.endFrame();
        } catch (const std::exception& exception) {
            std::fprintf(stderr, "Game editor: the GUI frame did not end: %s\n", exception.what());
        }
    }
    FrameGuard(const FrameGuard&) = delete;
    FrameGuard& operator=(const FrameGuard&) = delete;

private:
    EditorFrameHost& host;
    int exceptions;
};

} // namespace

void GameEditor::inspect(State& state) {
    try {
        runFrame(state);
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "Game editor: the frame ended early: %s\n", exception.what());
    }
}

void GameEditor::runFrame(State& state) {
    EditorFrameHost* host = services.frame;
    if (host == nullptr) {
        return;
    }
    // Taken before the inspector is tested, so the answer still holds while the frame is drawn.
    // The early return releases it.
    std::unique_lock inspectorLock(host->inspectorMutex());
    if (!host->inspectorOpen()) {
        return;
    }

    EditorChanges changes;
    UserConfiguration* user = state.ext.userConfig;
    if (user != nullptr) {
        // Read before any control can edit the record in place; applyEditorChanges compares
        // against it.
        changes.msaaSampleCountAtStart = user->msaaSampleCount();
    }
    Workload* workload = state.ext.workloadQueue != nullptr ? &state.writeWorkload() : nullptr;
    host->newFrame();
    {
        // Created after newFrame, so a throw from newFrame does not end a frame that never began.
        // The closing brace ends the frame while the mutex is still held.
        FrameGuard guard(*host);
        drawFrame(state, workload, changes);
    }
    inspectorLock.unlock();

    // The records are passed on as references, so all four pointers must be set.
    if (user != nullptr && state.ext.emulatorConfig != nullptr && state.ext.enhancementConfig != nullptr &&
        state.ext.sharedState != nullptr) {
        applyEditorChanges(changes,
                           EditorRecords{*user, *state.ext.emulatorConfig, *state.ext.enhancementConfig,
                                         *state.ext.sharedState, state.configurationSavePending},
                           [host] { host->updateMultisampling(); });
    }
}

void GameEditor::drawFrame(State& state, Workload* workload, EditorChanges& changes) {
    EditorFrameHost& host = *services.frame;
    DebuggerInspector& debugger = state.debugger;
    // Asking also clears the flag, so the free camera is switched off once per opening and can be
    // enabled again afterwards.
    if (host.takeInspectorOpened()) {
        debugger.freeCamera.enabled = false;
    }
    if (debugger.freeCamera.enabled) {
        if (const std::optional<FreeCameraInput> input = freeCameraInputFromGui()) {
            updateFreeCamera(debugger.freeCameraCursor, debugger.freeCamera, *input);
        }
    }

    const ImGuiIO& io = ImGui::GetIO();
    // A click that the GUI wants for itself is not a pick in the game's picture.
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Right) && !io.WantCaptureMouse && workload != nullptr &&
        services.debugger != nullptr && state.ext.sharedState != nullptr && state.ext.userConfig != nullptr) {
        float4 scale;
        bool removeBlackBorders = false;
        {
            PipelineSharedState& shared = *state.ext.sharedState;
            // Copies the two values and lets go of the mutex before the geometry is computed.
            std::lock_guard lock(shared.configurationMutex);
            scale = shared.resolutionScale;
            removeBlackBorders = shared.enhancementConfig.presentation.removeBlackBorders;
        }
        const int32_t downsample = state.ext.userConfig->downsampleMultiplier;
        const VIRegisterSnapshot& vi = state.viHistory.getVI().vi;
        const VIOutputRect output =
            computeOutputRect(uint32_t(io.DisplaySize.x), uint32_t(io.DisplaySize.y), vi, float2(scale.x, scale.y),
                              uint32_t(downsample > 0 ? downsample : 1), removeBlackBorders);
        const rhi::RenderViewport& viewport = output.viewport;
        const VIFramebufferSize resolution = vi.fbDimensions();
        const float halfX = float(resolution.width) / 2.0f;
        const float halfY = float(resolution.height) / 2.0f;
        if (viewport.width > 0.0f && viewport.height > 0.0f && scale.y != 0.0f) {
            const ImVec2 cursor = io.MousePos;
            // Maps the cursor to -1 to 1 across the viewport, then widens x by the ratio of the
            // scales. In a viewport from 0 to 1600, a cursor at 1200 gives 0.5; with equal scales
            // and a framebuffer 320 wide that is x = 240, and with a ratio of 1.5 it is 280.
            const float nx = (cursor.x - (viewport.x + viewport.width / 2.0f)) / (viewport.width / 2.0f) *
                             (scale.x / scale.y);
            const float ny = (cursor.y - (viewport.y + viewport.height / 2.0f)) / (viewport.height / 2.0f);
            services.debugger->rightClick(state, *workload, nx * halfX + halfX, ny * halfY + halfY);
        }
    }

    // Asked before the tab bar is drawn, so a choice in the popup brings the Debugger tab forward
    // in the same frame.
    bool selectDebugger = false;
    if (services.debugger != nullptr && workload != nullptr) {
        selectDebugger = services.debugger->drawCallPopup(state, *workload);
    }

    // On a throw the frame guard closes the window.
    ImGui::SetNextWindowPos(ImVec2(WindowPosition[0], WindowPosition[1]), ImGuiCond_FirstUseEver);
    // Applies only while ImGui has no stored placement for the window, so the user's own size is
    // kept.
    ImGui::SetNextWindowSize(ImVec2(WindowSize[0], WindowSize[1]), ImGuiCond_FirstUseEver);
    const bool open = ImGui::Begin(Title, nullptr, 0);
    // EndTabBar and EndTabItem may be called only when their Begin returned true, hence the
    // nesting.
    if (open && ImGui::BeginTabBar("##tabs")) {
        if (ImGui::BeginTabItem("Configuration")) {
            drawConfigurationTab(state, changes);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Textures")) {
            drawTexturesTab(state);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Debugger", nullptr, selectDebugger ? ImGuiTabItemFlags_SetSelected : 0)) {
            drawDebuggerTab(state, workload, selectDebugger);
            ImGui::EndTabItem();
        }
        if (ImGui::BeginTabItem("Render")) {
            drawRenderTab(state);
            ImGui::EndTabItem();
        }
        ImGui::EndTabBar();
    }
    // Unlike the tab calls, End must follow Begin even when the window is collapsed and Begin
    // returned false.
    ImGui::End();
}

} // namespace RO64
