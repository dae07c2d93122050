// Where the first-start build finds the build kit (beside the program) and where it works
// and installs the game module (in the data folder).
#pragma once

#include <filesystem>

namespace gamemodule {

struct BuildPaths {
    std::filesystem::path setup_dir;       // program folder / setup
    std::filesystem::path tools_dir;       // program folder / tools
    std::filesystem::path zig_exe;         // program folder / tools / zig / zig
    std::filesystem::path import_library;  // program folder / kestrune.exports: the symbols the program exports to the module
    std::filesystem::path build_dir;       // data folder / game_build
    std::filesystem::path module_file;     // data folder / kestrune_game.so
    std::filesystem::path ready_marker;    // data folder / kestrune_game.ready
};

BuildPaths make_build_paths(const std::filesystem::path& program_folder, const std::filesystem::path& data_folder);

// True when every file that the build needs from the kit is there: the audio recompiler's
// template, the SDK's module-record source, both recompilers, the compiler and the export list.
bool build_kit_present(const BuildPaths& paths);

}  // namespace gamemodule
