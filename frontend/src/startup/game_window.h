// The game window: created once from the display options, switched between windowed,
// borderless desktop fullscreen and exclusive fullscreen, and widened or narrowed with
// the widescreen switch.
#pragma once

#include "frontend/src/settings/run_options.h"
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/apply_settings.h"
#include "frontend/src/startup/window_geometry.h"

struct SDL_Window;

// The game window; null until open_game_window succeeded. Never destroyed.
extern SDL_Window* game_window;

// What the window size is computed from: display 0 (its DPI, 96 when unknown, and its
// usable bounds) and the options.
WindowGeometryInputs display_geometry_inputs(const RunOptions& options);

// Sizes the window from display 0 and the options, creates it and writes the "WINDOW"
// line. False when SDL cannot create it (SDL_GetError says why).
bool open_game_window(const RunOptions& options);

// Applies fullscreen and window mode to the window (desktop fullscreen for every mode
// but 2) and shows the cursor only when windowed.
void set_window_fullscreen(const LiveDisplayState& display);

// The fullscreen key: flips fullscreen, picks desktop fullscreen when no kind was
// remembered, and returns the window mode to store in the settings (0 when windowed).
int toggle_fullscreen_state(LiveDisplayState& display);

// Keeps the window's height and sets its width for the widescreen state.
void resize_window_for_widescreen(bool widescreen, double aspect_ratio);
