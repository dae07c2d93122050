// The open-file dialog for the ROM image.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

// Asks the player for a ROM file (filter "N64 ROM": .z64, .n64, .v64) with the desktop's
// file chooser, zenity. Empty when the player cancelled or the dialog could not start
// (then one line says why on standard error). dialog_program replaces zenity in tests.
std::optional<std::filesystem::path> pick_rom_file(const std::string& dialog_program = "zenity");
