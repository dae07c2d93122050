/*
 * Checks that make_build_paths keeps the kit under the program folder and the build's output under
 * the data folder, and that build_kit_present asks for the whole kit. The first test compares
 * paths alone and touches no disk; the second lays out a kit in a TestFolder.
 */
#include <gtest/gtest.h>

#include "gamemodule/build_paths.h"
#include "test_folder.h"

using namespace gamemodule;
namespace fs = std::filesystem;

TEST(BuildPaths, KitBesideTheProgramWorkInTheDataFolder) {
    BuildPaths p = make_build_paths("/opt/kestrune", "/home/u/.local/share/VXLKestruneRecomp");
    EXPECT_EQ(p.setup_dir, "/opt/kestrune/setup");
    EXPECT_EQ(p.tools_dir, "/opt/kestrune/tools");
    EXPECT_EQ(p.zig_exe, "/opt/kestrune/tools/zig/zig");
    EXPECT_EQ(p.import_library, "/opt/kestrune/kestrune.exports");
    EXPECT_EQ(p.build_dir, "/home/u/.local/share/VXLKestruneRecomp/game_build");
    EXPECT_EQ(p.module_file, "/home/u/.local/share/VXLKestruneRecomp/kestrune_game.so");
    EXPECT_EQ(p.ready_marker, "/home/u/.local/share/VXLKestruneRecomp/kestrune_game.ready");

    // One folder may serve as both program and data folder; output and kit then lie side by side.
    BuildPaths same = make_build_paths("/opt/k", "/opt/k");
    EXPECT_EQ(same.build_dir.parent_path(), same.setup_dir.parent_path());
    EXPECT_EQ(same.module_file.parent_path(), same.import_library.parent_path());
}

TEST(BuildPaths, KitPresence) {
    const char* const required[] = {"setup/audio_rsp.toml", "setup/sdk/src/game_module_api.cpp", "tools/GuestRecomp",
                                    "tools/UcodeRecomp",    "tools/zig/zig",                       "kestrune.exports"};
    TestFolder folder;
    const fs::path program = folder / "program";
    BuildPaths paths = make_build_paths(program, folder / "data");
    EXPECT_FALSE(build_kit_present(paths));
    for (const char* f : required) write_file(program / f, "x");
    // Neither rsp.cpp nor the include folders are needed to count as complete.
    EXPECT_TRUE(build_kit_present(paths));
    // Each piece is moved aside and put back before the next, so exactly one is missing at each
    // check.
    for (const char* missing : required) {
        SCOPED_TRACE(missing);
        fs::rename(program / missing, program / "aside");
        EXPECT_FALSE(build_kit_present(paths));
        fs::rename(program / "aside", program / missing);
    }
    EXPECT_TRUE(build_kit_present(paths));
    // A name of 300 characters is over the usual 255 limit, so the lookup itself fails, and that
    // error is thrown instead of being reported as a missing kit.
    EXPECT_THROW(build_kit_present(make_build_paths(program / std::string(300, 'x'), folder / "data")),
                 fs::filesystem_error);
}
