// Start-up's decisions on the window mode and widescreen, from the settings and the
// command line.
#pragma once

#include "frontend/src/settings/run_options.h"
#include "frontend/src/settings/settings.h"
#include "frontend/src/startup/command_line.h"

// The settings' mode (0 under --background); --fullscreen turns 0 into 1; outside
// --background the big-picture mode turns 0 into 1; --windowed forces 0.
int decide_window_mode(int settings_window_mode, const CommandLineExtras& extras, bool big_picture);

// Settings::widescreen outside --background turns the option on; otherwise --widescreen
// turns the setting on.
void decide_widescreen(Settings& settings, RunOptions& options, bool background);
