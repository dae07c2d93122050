// Loading the game module (the library built from the player's ROM) and accepting its record.
#pragma once

#include <filesystem>
#include <string>

#include <kestrune/game_module_api.h>

namespace gamemodule {

inline constexpr const char* game_module_file_name = "kestrune_game.so";

// Where the module may lie, and the ROM digest a module must have been built from.
struct GameModuleLocations {
    std::filesystem::path data_folder;     // searched first
    std::filesystem::path program_folder;  // used when the data folder holds no module
    std::string expected_rom_sha256;       // 64 lower-case hex digits
};

// The accepted record, or null with the reason in error (left untouched on success). Once a
// module has been accepted it stays loaded and every later call returns its record at once.
// A failed call unloads what it loaded, so a module rebuilt at the same path is loaded afresh.
const GameModuleApi* load_game_module(const GameModuleLocations& where, std::string& error);

// The accepted record; null before a successful load.
const GameModuleApi* game_module_api();

// The host callback the module asks for the microcode of an RSP task: the module's audio
// microcode for the game's audio task, null for every other task. Hand it to the module only
// after a successful load.
const void* rsp_microcode_for_task(const OSTask* task);

}  // namespace gamemodule
