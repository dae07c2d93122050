// The shared state of the launcher screens and of the in-game menu pages.
#pragma once

#include "frontend/src/launcher/launcher_services.h"

#include <memory>
#include <string>

struct SDL_Window;
struct SDL_Renderer;
struct ImFont;
typedef struct _SDL_GameController SDL_GameController;

enum LauncherPage : int {
    PageHome = 0,
    PageGraphics = 1,
    PageControls = 2,
    PageCheats = 3,
    PageAudio = 4,
    PageGameFiles = 5,
    PageAbout = 6,
    PageUpdate = 7,
};

struct LauncherUiState {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_GameController* controller = nullptr;
    ImFont* font = nullptr;
    float scale = 1.0f;
    float offset_x = 0.0f;
    float offset_y = 0.0f;
    int page = PageHome;
    int selected = 0;
    std::string rom_status;
    bool rom_verified = false;
    std::string message;
    // The working copy of the bindings edited by CONTROLS; its dead zone starts at 15.
    std::unique_ptr<BindingEditor> bindings;
    std::string capture_control;
    int capture_device = 0;      // 1 keyboard key, 2 game-controller input
    bool capture_armed = false;
    bool focus_request = false;
    bool restart_pending = false;
    bool in_game = false;
    // Set when a page opens: its window takes the keyboard and gamepad focus next frame.
    bool page_focus_request = false;
};

// Title of a page value; empty for HOME and unknown values.
const char* launcher_page_title(int page);

// The canvas mapping for an output of w x h pixels (1600 x 900 canvas, centred).
void set_canvas_mapping(LauncherUiState& state, float w, float h);
