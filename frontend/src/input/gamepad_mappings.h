// Game-controller mapping files and the start-up notes about joysticks SDL cannot map.
#pragma once

#include <filesystem>

// Loads "gamecontrollerdb.txt" from the program's folder, then from the data folder (a
// file is never loaded twice when both are one folder), logging "GAMEPAD mappings".
void load_gamepad_mappings(const std::filesystem::path& program_folder, const std::filesystem::path& data_folder);

// Logs every joystick that SDL does not recognise as a game controller.
void log_unsupported_joysticks();
