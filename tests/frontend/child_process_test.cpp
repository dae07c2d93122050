/*
 * Checks how other programs are started, using small shell scripts written into a temporary
 * folder. Where arguments matter, the script writes them one per line to a file named args beside
 * itself, and the test compares that file. pick_rom_file has the dialog's answer when it returns,
 * while relaunch_program leaves a child behind that must be waited for before its file is read.
 */
#include "frontend/src/rom/file_dialog.h"
#include "frontend/src/startup/relaunch.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>

namespace fs = std::filesystem;

namespace {

// A stand-in program: a shell script made executable.
fs::path make_script(const fs::path& file, const std::string& body) {
    write_file(file, "#!/bin/sh\n" + body);
    // Without the execute permission the script could not be started, as the last test in this
    // file shows.
    fs::permissions(file, fs::perms::owner_all);
    return file;
}

// No process id comes back from relaunch_program, so this takes whichever child ends first; a test
// should have just one running. A child ended by a signal fails the check.
void wait_for_child() {
    int status = 0;
    ASSERT_GT(::waitpid(-1, &status, 0), 0);
    ASSERT_TRUE(WIFEXITED(status));
}

TEST(PickRomFile, ReturnsThePickedPathAndAsksForTheN64Filter) {
    TempFolder dir;
    const fs::path dialog = make_script(dir / "dialog",
                                        "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$(dirname \"$0\")/args\"; done\n"
                                        "printf '%s\\n' '/home/player/roms/VXL Kestrune (USA).z64'\n");
    // The line break that ends the dialog's output is not part of the path.
    EXPECT_EQ(pick_rom_file(dialog.string()), fs::path("/home/player/roms/VXL Kestrune (USA).z64"));
    EXPECT_EQ(read_file(dir / "args"), "--file-selection\n--file-filter=N64 ROM | *.z64 *.n64 *.v64\n");
}

TEST(PickRomFile, CancelAndFailureGiveNothing) {
    TempFolder dir;
    EXPECT_EQ(pick_rom_file(make_script(dir / "cancel", "exit 1\n").string()), std::nullopt);

    // Status 1 means the user cancelled. Status 255 and a program that can't be found also give no
    // path, but are logged as a dialog that could not start.
    testing::internal::CaptureStderr();
    EXPECT_EQ(pick_rom_file(make_script(dir / "no-display", "exit 255\n").string()), std::nullopt);
    EXPECT_EQ(pick_rom_file((dir / "no-such-dialog").string()), std::nullopt);
    EXPECT_EQ(pick_rom_file("kestrune-no-such-dialog-program"), std::nullopt);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("ROM file dialog could not start: " + (dir / "no-display").string() + " ended with status 255\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("ROM file dialog could not start: " + (dir / "no-such-dialog").string() +
                       ": No such file or directory\n"),
              std::string::npos) << log;
    EXPECT_NE(log.find("ROM file dialog could not start: kestrune-no-such-dialog-program: No such file or directory\n"),
              std::string::npos) << log;
}

TEST(PickRomFile, KeepsALineBreakInsideTheNameForTheCheckToRefuse) {
    TempFolder dir;
    const fs::path dialog = make_script(dir / "dialog", "printf 'one\\ntwo.z64\\n'\n");
    // Only the final line break is removed; the one between "one" and "two.z64" stays.
    EXPECT_EQ(pick_rom_file(dialog.string()), fs::path("one\ntwo.z64"));
}

TEST(RelaunchProgram, PassesEveryArgumentAsItIsWithoutAShell) {
    TempFolder dir;
    const fs::path program =
        make_script(dir / "program", "for a in \"$@\"; do printf '[%s]\\n' \"$a\" >> \"$(dirname \"$0\")/args\"; done\n");
    // A shell would change these: $HOME would be expanded, the semicolon would start a second
    // command and the empty word could vanish. The brackets printed by the script make the empty
    // argument visible as [].
    const std::vector<std::string> arguments = {"--launcher", "two words", "quote\"inside", "$HOME", "; touch pwned",
                                                ""};
    ASSERT_TRUE(relaunch_program(arguments, program));
    wait_for_child();
    EXPECT_EQ(read_file(dir / "args"), "[--launcher]\n[two words]\n[quote\"inside]\n[$HOME]\n[; touch pwned]\n[]\n");
    EXPECT_FALSE(fs::exists(dir / "pwned"));
    // A touch run by a shell would create the file in the current folder, so that place is checked
    // as well.
    EXPECT_FALSE(fs::exists("pwned"));
}

TEST(RelaunchProgram, AProgramThatCannotStartIsReported) {
    TempFolder dir;
    EXPECT_FALSE(relaunch_program({"--launcher"}, dir / "missing"));
    write_file(dir / "not-executable", "#!/bin/sh\n");
    // The file exists but may not be executed, so the failure must come back from the attempt to
    // start it.
    EXPECT_FALSE(relaunch_program({}, dir / "not-executable"));
}

} // namespace
