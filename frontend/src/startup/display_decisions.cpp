/*
 * Merges saved settings with command-line options into the window mode and the widescreen flag
 * used at start-up.
 */
#include "frontend/src/startup/display_decisions.h"

int decide_window_mode(int settings_window_mode, const CommandLineExtras& x, bool big_picture) {
    int mode = x.background ? 0 : settings_window_mode;
    if (x.fullscreen && mode == 0) mode = 1;
    if (!x.background && big_picture && mode == 0) mode = 1;
    // Comes last so that --windowed beats both --fullscreen and big-picture mode.
    if (x.windowed) mode = 0;
    return mode;
}

void decide_widescreen(Settings& settings, RunOptions& options, bool background) {
    if (settings.widescreen && !background) options.widescreen = 1;
    else if (options.widescreen) settings.widescreen = true;
}
