/*
 * Loads controller mapping files from a program folder and a data folder and checks the log line
 * written for each file, including its count of added mappings. The last test checks the text of a
 * fatal error when message boxes are off.
 */
#include "frontend/src/input/gamepad_mappings.h"
#include "frontend/src/log/fatal_error.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <SDL.h>

#include <regex>

namespace {

// SDL takes a mapping line only when its platform field names the running system, so the expected
// count of 1 holds on Linux.
const char* const mapping =
    "03000000aabb0000ccdd000000000000,Kestrune Test Pad,a:b0,b:b1,x:b2,y:b3,platform:Linux,\n";

struct Mappings : testing::Test {
    void SetUp() override {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    }
    // Quitting SDL drops the mappings. SDL counts only new ones, so a mapping left over from an
    // earlier test would be counted as 0 instead of 1.
    void TearDown() override { SDL_Quit(); }
};

TEST_F(Mappings, OneFolderIsLoadedOnce) {
    TempFolder folder;
    write_file(folder / "gamecontrollerdb.txt", mapping);
    testing::internal::CaptureStderr();
    // Both arguments name the same folder; loading it twice would add a second log line.
    load_gamepad_mappings(folder.path, folder.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "GAMEPAD mappings " + (folder / "gamecontrollerdb.txt").string() + ": 1\n");
}

TEST_F(Mappings, ProgramFolderFirstThenDataFolder) {
    TempFolder program, data;
    write_file(program / "gamecontrollerdb.txt", mapping);
    write_file(data / "gamecontrollerdb.txt", "garbage line\n");
    testing::internal::CaptureStderr();
    load_gamepad_mappings(program.path, data.path);
    const std::string log = testing::internal::GetCapturedStderr();
    // The whole log has to match, which fixes the order of the two folders.
    EXPECT_TRUE(std::regex_match(log, std::regex("GAMEPAD mappings " + program.path.string() +
                                                 "/gamecontrollerdb.txt: 1\nGAMEPAD mappings " +
                                                 data.path.string() + "/gamecontrollerdb.txt: (0|-1)\n")))
        << log;
}

TEST_F(Mappings, NoFilesNoLines) {
    TempFolder program, data;
    testing::internal::CaptureStderr();
    load_gamepad_mappings(program.path, data.path);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(FatalError, LineWithoutABoxWhenBoxesAreOff) {
    // Under the test runner's X server a box would wait for a click forever.
    setenv("KESTRUNE_NO_MESSAGE_BOXES", "1", 1);
    testing::internal::CaptureStderr();
    show_fatal_error("Failed to allocate RDRAM");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "ERROR: Failed to allocate RDRAM\n");
}

} // namespace
