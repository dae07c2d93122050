// The draw and deinit hooks of the in-game menu, on the renderer's threads.
#include "integration/src/menu/ingame_menu.h"
#include "integration/src/menu/ingame_menu_state.h"

#include "frontend/src/menu/ingame_menu_pages.h"
#include "ro64/render/application.h"
#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_texture.h"

#include <imgui.h>
#include <imgui_impl_sdl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr float kFirstFrameStep = 1.0f / 60.0f;
// Keeps the step above zero, which ImGui requires, even if two frames read the same clock value.
constexpr float kShortestFrameStep = 0.0001f;

int64_t now_nanoseconds() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Makes the renderer backend (again); false when it cannot be made. Only Vulkan is built.
bool make_backend(IngameMenuState& state, rhi::RenderCommandList* list) {
    // The old backend goes first, so a failure below leaves none rather than one with an outdated
    // font texture.
    state.backend.reset();
    RO64::Application* application = state.application;
    if (!state.vulkan || !application || !application->device || !application->swapChain ||
        application->swapChain->getTextureCount() == 0)
        return false;
    rhi::RenderTexture* texture = application->swapChain->getTexture(0);
    if (!texture) return false;
    // The backend is built for the image format of the first swap chain texture.
    state.backend = std::make_unique<MenuVulkanBackend>(static_cast<rhi::VulkanDevice*>(application->device.get()),
                                                        static_cast<rhi::VulkanCommandList*>(list),
                                                        static_cast<rhi::VulkanTexture*>(texture)->imageFormat);
    if (state.backend->valid()) return true;
    state.backend.reset();
    return false;
}

} // namespace

void draw_ingame_menu(rhi::RenderCommandList* commandList, rhi::RenderFramebuffer* framebuffer) {
    IngameMenuState& state = ingame_menu_state();
    // These checks need no lock, so frames with the menu closed do not wait for the GUI lock. The
    // context and application are guarded and are checked once the lock is held.
    if (!state.open || !state.renderer_ready || !commandList || !framebuffer) return;
    MenuLock lock;
    if (!state.context || !state.application) return;

    const int width = state.window_width, height = state.window_height;
    rhi::RenderSwapChain* swapChain = state.application->swapChain.get();
    const uint32_t swapWidth = swapChain ? swapChain->getWidth() : 0;
    const uint32_t swapHeight = swapChain ? swapChain->getHeight() : 0;
    // A minimised window can have no size. The page code is then not asked to prepare a frame, and
    // the division for the framebuffer scale below is never reached with zero.
    const bool sized = width >= 1 && height >= 1 && swapWidth >= 1 && swapHeight >= 1;
    // The backend keeps the font texture it uploaded: a new bake means a new backend.
    const bool rebaked = sized && menu_prepare_frame(float(width), float(height));
    if (!state.backend || rebaked) {
        // A failed backend waits for the main loop to close the menu; the next opening tries again.
        if (!state.backend && !rebaked && state.pending_action != menu_action_none) return;
        if (!make_backend(state, commandList)) {
            std::fprintf(stderr, "MENU renderer backend failed; menu closed\n");
            // The menu is not closed here: the main thread picks the action up in
            // ingame_menu_poll_close, which also restores the cursor.
            state.pending_action = menu_action_resume;
            return;
        }
    }
    if (!sized) return;

    ImGuiIO& io = ImGui::GetIO();
    ImGui_ImplSDL2_NewFrame();
    // Set after the platform backend's new-frame call, which writes its own size and time step. A
    // 1280x720 window with a 2560x1440 swap chain gets a scale of 2 on both axes.
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(float(swapWidth) / float(width), float(swapHeight) / float(height));
    const int64_t now = now_nanoseconds();
    // Opening the menu resets the time to 0, so the time it spent closed does not become one long
    // step.
    io.DeltaTime = state.last_frame_time == 0
                       ? kFirstFrameStep
                       : std::max(float(double(now - state.last_frame_time) / 1e9), kShortestFrameStep);
    state.last_frame_time = now;
    // The platform backend cleared the navigation inputs; the menu's events hold them.
    state.gamepad.fill_nav_inputs();
    ImGui::NewFrame();
    const int action = menu_draw(float(width), float(height), state.settings);
    // Written only for a real action, so a later frame without one cannot erase a close that the
    // main loop has yet to collect.
    if (action != menu_action_none) state.pending_action = action;
    ImGui::Render();
    state.backend->record(ImGui::GetDrawData(), static_cast<rhi::VulkanCommandList*>(commandList), framebuffer);
    state.frames_drawn++;
    state.last_delta_time = io.DeltaTime;
}

// Taking the lock waits for a frame being drawn to finish before its backend is destroyed.
// Clearing renderer_ready then stops the draw hook early and keeps the menu from being opened
// again.
void shutdown_ingame_menu_backend() {
    IngameMenuState& state = ingame_menu_state();
    {
        MenuLock lock;
        if (state.context) state.backend.reset();
    }
    state.renderer_ready = 0;
}
