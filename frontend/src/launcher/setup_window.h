// The small window that shows the first-start build of the game files.
#pragma once

#include "frontend/src/settings/settings.h"

#include <string>

// Builds the game files from the settings' ROM on a thread of its own (the launcher
// services' setup build) while a window shows its progress; closes by itself when the
// build ends. True when the files were built; otherwise error starts with "The game files
// could not be prepared." followed by a blank line and the build's error. A quit request
// during the build does not stop it: it is left in SDL's queue for the caller.
bool run_setup_window(Settings& settings, std::string& error);
