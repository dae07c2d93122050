// Where the cartridge save lives: the "saves" folder of the runtime's folder, a file named
// after the game identifier with ".bin", and its ".temp" and ".bak" companions.
#pragma once

#include <filesystem>
#include <string>

namespace runtime {

struct SavePaths {
    std::filesystem::path file;   // <runtime folder>/saves/<game id>.bin
    std::filesystem::path temp;   // the same with ".temp" appended
    std::filesystem::path backup; // the same with ".bak" appended
};

// Set by main before the game starts: the runtime's folder in the data folder and the
// game identifier the save file is named after.
void set_save_location(const std::filesystem::path& runtime_folder, const std::string& game_id);

// The save paths of the location that was set (empty paths until a folder and an
// identifier are set).
SavePaths save_paths();

} // namespace runtime
