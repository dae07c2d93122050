/*
 * Derives the build's paths from two root folders and tests whether the kit's files exist.
 * Deriving them only joins names and never touches the disk, so the folders need not exist yet.
 */
#include "gamemodule/build_paths.h"

#include "gamemodule/file_exists.h"
#include "gamemodule/module_loader.h"

namespace gamemodule {

BuildPaths make_build_paths(const std::filesystem::path& program_folder, const std::filesystem::path& data_folder) {
    BuildPaths p;
    // An empty program folder leaves this path relative, so it resolves against the current
    // folder.
    p.setup_dir = program_folder / "setup";
    p.tools_dir = program_folder / "tools";
    p.zig_exe = program_folder / "tools" / "zig" / "zig";
    p.import_library = program_folder / "kestrune.exports";
    p.build_dir = data_folder / "game_build";
    p.module_file = data_folder / game_module_file_name;
    p.ready_marker = data_folder / "kestrune_game.ready";
    return p;
}

bool build_kit_present(const BuildPaths& paths) {
    const std::filesystem::path required[] = {
        paths.setup_dir / "audio_rsp.toml",
        paths.setup_dir / "sdk" / "src" / "game_module_api.cpp",
        paths.tools_dir / "GuestRecomp",
        paths.tools_dir / "UcodeRecomp",
        paths.zig_exe,
        paths.import_library,
    };
    // Stops at the first missing file, so the caller learns that the kit is incomplete but not
    // which file is absent.
    for (const std::filesystem::path& file : required)
        if (!file_exists(file)) return false;
    return true;
}

}  // namespace gamemodule
