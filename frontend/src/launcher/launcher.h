// The launcher: the program's own start screen with its pages, in a window of its own.
#pragma once

#include "frontend/src/launcher/launcher_ui_state.h"
#include "frontend/src/settings/settings.h"

#include <memory>

struct SDL_Renderer;

// Runs the launcher to its end on the given settings (edited in place and saved when it
// closes). Returns 1 when the user quits (or an installed update restarts the program),
// 0 when the game is to start; 0 at once when no window or renderer can be made.
int run_launcher(Settings& settings);

// The launcher in steps, for tools and tests that drive it frame by frame.
struct LauncherOptions {
    int width = 0;                 // window size; 0: from the desktop (h = min(80 %, 900), w = h * 16 / 9)
    int height = 0;
    bool start_update_check = true;
    bool read_script = true;       // play KESTRUNE_LAUNCHER_SCRIPT
    unsigned frame_cap_ms = 16;    // least time of one pass when vsync does not pace the loop
};

class LauncherRun;
struct LauncherRunDeleter {
    void operator()(LauncherRun* run) const;
};
using LauncherRunPtr = std::unique_ptr<LauncherRun, LauncherRunDeleter>;

// Opens the window, the renderer and the UI; null when no window or renderer can be made.
LauncherRunPtr open_launcher(Settings& settings, const LauncherOptions& options);
// One pass of the loop; false once the launcher has ended.
bool launcher_pass(LauncherRun& run);
// The same pass without its wait for the frame cap, always drawing a whole frame.
bool launcher_pass_uncapped(LauncherRun& run);
// Saves the settings, closes everything (restarting into the new version after an
// install) and returns the result.
int close_launcher(LauncherRunPtr run);
LauncherUiState& launcher_ui_state(LauncherRun& run);
SDL_Renderer* launcher_renderer(LauncherRun& run);
// Runs whatever the launcher's ImGui context needs current (tests change pages).
void launcher_make_current(LauncherRun& run);
