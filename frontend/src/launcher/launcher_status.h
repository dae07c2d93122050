// The launcher's ROM status line and its view of the updater's settings and state.
#pragma once

#include "frontend/src/launcher/launcher_ui_state.h"
#include "frontend/src/settings/settings.h"

#include <string>

// Checks the settings' ROM again and sets rom_verified and rom_status.
void refresh_rom_status(LauncherUiState& state, const Settings& settings);
// With an explicit expected digest (tests).
void refresh_rom_status(LauncherUiState& state, const Settings& settings, const std::string& expected_sha256);

// False only when "update_check" exists and is "0".
bool update_check_enabled(const Settings& settings);
// "update_repo" through update_repository (empty: the program's own repository).
std::string update_repository_setting(const Settings& settings);
// True while an install runs or has succeeded (stage neither idle nor failed).
bool install_in_progress();
