// The in-game menu's process-wide state, shared by its event, polling and drawing code.
// Everything not atomic is guarded by `mutex`, always taken together with the GUI lock
// (lock_menu).
#pragma once

#include "frontend/src/settings/settings.h"
#include "integration/src/menu/menu_gamepad_keys.h"
#include "integration/src/menu/menu_vulkan_backend.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

struct ImGuiContext;
struct SDL_Window;

namespace RO64 {
class Application;
}

struct IngameMenuState {
    std::mutex mutex;
    ImGuiContext* context = nullptr;
    SDL_Window* window = nullptr;
    RO64::Application* application = nullptr;
    bool vulkan = true;
    std::unique_ptr<MenuVulkanBackend> backend;  // made at the first drawn frame
    int pending_action = 0;
    int64_t last_frame_time = 0;                 // nanoseconds; 0 right after opening
    bool cursor_was_shown = false;
    Settings settings;                           // the menu's working copy
    MenuGamepadKeys gamepad;
    // What the last drawn frame used, for the tests.
    uint64_t frames_drawn = 0;
    float last_delta_time = 0.0f;

    std::atomic<uint8_t> renderer_ready{0};
    std::atomic<uint8_t> open{0};
    std::atomic<uint8_t> input_held{0};
    std::atomic<uint8_t> pause_requested{0};
    std::atomic<int32_t> window_width{0};
    std::atomic<int32_t> window_height{0};
};

IngameMenuState& ingame_menu_state();

// The GUI lock and the menu's mutex, with the menu's ImGui context made current.
class MenuLock {
public:
    MenuLock();
    ~MenuLock() = default;
    MenuLock(const MenuLock&) = delete;
    MenuLock& operator=(const MenuLock&) = delete;

private:
    std::scoped_lock<std::mutex, std::mutex> lock_;
};

// Stores the game window's size in window coordinates.
void set_menu_window_size(int width, int height);

// For the tests: how many frames the draw hook drew and the time step of the last one.
struct IngameMenuFrameInfo {
    uint64_t frames = 0;
    float delta_time = 0.0f;
};
IngameMenuFrameInfo ingame_menu_frame_info();
// The held gamepad key as the menu's events left it.
MenuGamepadKeyState ingame_menu_gamepad_key(MenuGamepadKey key);
