// The in-game menu over the game: its ImGui context, the render hooks that draw it into the
// renderer's present pass, the SDL events that open and close it, the input it takes from
// the game while open, and the close action with the edited settings it hands to the main
// loop.
//
// Threads: the main thread (init, events, polling the close), the renderer's set-up thread
// (set_menu_render_device), the present thread (the draw hook) and whichever thread ends the
// renderer (the deinit hook). Every entry that touches ImGui holds the process-wide GUI lock
// and the menu's mutex and makes the menu's context current; the flags are atomic.
#pragma once

#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/event_loop.h"
#include "rhi/render_interface.h"

#include <SDL2/SDL_events.h>

struct SDL_Window;

namespace RO64 {
class Application;
}

// On the main thread once the game window exists: the ImGui context, the menu pages' state
// and font, the SDL platform backend, the window size, and the render hooks.
void init_ingame_menu(SDL_Window* window);
// From the renderer context after a successful set-up; vulkan is the API it settled on.
// A null application leaves the menu unable to open.
void set_menu_render_device(RO64::Application* application, bool vulkan);

// The render hooks: drawing on the present thread, the backend's end with the renderer.
void draw_ingame_menu(rhi::RenderCommandList* commandList, rhi::RenderFramebuffer* framebuffer);
void shutdown_ingame_menu_backend();

// The main loop's event filter; true when the menu took the event.
bool ingame_menu_handle_event(const SDL_Event& event, const Settings& current);
// Once per main-loop pass: the close action (none while open or closed without one).
MenuCloseResult ingame_menu_poll_close();

bool ingame_menu_open();
// Open, or closed while a key, button or stick that closed it is still held.
bool ingame_menu_blocks_input();
bool menu_pause_requested();
// Clears the pause request; returns whether it was raised.
bool clear_menu_pause_request();
