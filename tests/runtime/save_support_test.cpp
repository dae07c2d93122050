// The cartridge save location and the save writer of a game without a cartridge save.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "guestos/src/process_flags.h"
#include "runtime/src/save_paths.h"
#include "runtime/src/save_writer.h"
#include "tests/frontend/temp_folder.h"

namespace {

namespace fs = std::filesystem;

TEST(SaveSupport, PathsLieInTheSavesFolderOfTheRuntimeFolder) {
    EXPECT_TRUE(runtime::save_paths().file.empty());
    runtime::set_save_location("/data/kestrune_data", "");
    EXPECT_TRUE(runtime::save_paths().file.empty()) << "no file without a game identifier";
    runtime::set_save_location("/data/kestrune_data", "vxl_kestrune_us");
    const runtime::SavePaths paths = runtime::save_paths();
    EXPECT_EQ(paths.file, fs::path("/data/kestrune_data/saves/vxl_kestrune_us.bin"));
    EXPECT_EQ(paths.temp, fs::path("/data/kestrune_data/saves/vxl_kestrune_us.bin.temp"));
    EXPECT_EQ(paths.backup, fs::path("/data/kestrune_data/saves/vxl_kestrune_us.bin.bak"));
}

// The game has no cartridge save: its start makes no folder for one, so a data folder
// with a file where that folder would go does not stop it either.
TEST(SaveSupport, GameStartMakesNoSaveFolderAndWritesNothing) {
    TempFolder data;
    write_file(data / "kestrune_data", "a file where the folder would be");
    runtime::set_save_location(data / "kestrune_data", "vxl_kestrune_us");
    runtime::init_saving(nullptr);
    EXPECT_TRUE(runtime::save_writer_running());
    EXPECT_EQ(read_file(data / "kestrune_data"), "a file where the folder would be");

    guestos::game_exit_requested.store(1);
    for (int i = 0; i < 500 && runtime::save_writer_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_FALSE(runtime::save_writer_running()) << "the writer stops once the exit flag is raised";
    EXPECT_EQ(std::distance(fs::directory_iterator(data.path), {}), 1) << "nothing was written";
}

} // namespace
