// The pages of the in-game menu: its UI state, six sections, the RESUME page with the
// close actions, section switching, event rules and binding capture. The in-game menu
// glue of the renderer integration calls every function here with its menu lock held,
// passing the menu's copy of the settings.
#pragma once

#include "frontend/src/launcher/launcher_ui_state.h"
#include "frontend/src/settings/settings.h"

#include <SDL2/SDL_events.h>
#include <SDL2/SDL_gamecontroller.h>

enum MenuSection : int {
    MenuResume = 0,
    MenuGraphics = 1,
    MenuControls = 2,
    MenuAudio = 3,
    MenuCheats = 4,
    MenuAbout = 5,
};

// Values of the menu's action (the MenuAction of the main loop): 0 none, 1 resume,
// 2 quit the program, 3 leave the game and open the launcher.
constexpr int menu_action_none = 0, menu_action_resume = 1, menu_action_quit = 2, menu_action_open_launcher = 3;

// Once, after the glue made the menu's ImGui context current.
void menu_reset_state();
// Each time the menu opens, after the glue copied the live settings.
void menu_reset_bindings(Settings& menu_settings);
// True when the menu consumed the event (the glue then keeps it from ImGui); sets action
// only for a resume.
bool menu_handle_event(const SDL_Event& event, Settings& menu_settings, int& action);
// Before the glue starts a UI frame: maps the canvas to the output and bakes the fonts
// for its scale. True when the font atlas changed and its texture must be uploaded again.
bool menu_prepare_frame(float width, float height);
// Between ImGui's new frame and render; returns the action chosen this frame.
int menu_draw(float width, float height, Settings& menu_settings);
// For every connected game controller on each pass of the main loop while the menu is open.
void menu_capture_gamepad(SDL_GameController* controller, Settings& menu_settings);
void menu_select_section(int index);

int menu_section();
LauncherUiState& menu_ui_state();
