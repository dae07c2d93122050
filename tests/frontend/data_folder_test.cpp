/*
 * Checks how the folder for settings, saves and the log is chosen, created and filled, mostly
 * inside temporary folders. A non-empty launcher folder comes first, then a writable program
 * folder, then the per-user folder; with none of these the program folder is still returned.
 * Choosing the launcher's folder also moves old files out of the program folder and returns a note
 * for each move. data_folder() keeps its first answer for the whole process, so its test sets the
 * environment before calling it. The last test covers the launcher's environment values.
 */
#include "frontend/src/settings/data_folder.h"
#include "frontend/src/settings/yarrowgate.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Sorted, because directory_iterator promises no order. The folder has to exist, or the iterator
// throws.
std::vector<fs::path> entries(const fs::path& folder) {
    std::vector<fs::path> names;
    for (const auto& e : fs::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(DataFolder, AWritableProgramFolderIsUsedAndKeepsNoProbe) {
    TempFolder program;
    // An empty launcher value counts as no value: both rounds must end in the program's folder.
    for (std::optional<std::string> launcher_data : {std::optional<std::string>(), std::optional<std::string>("")}) {
        const DataFolderChoice choice = resolve_data_folder({launcher_data, program.path, "/nonexistent", "/root"});
        EXPECT_EQ(choice.folder, program.path);
        EXPECT_EQ(choice.notes, "");
        // Finding out whether the folder is writable involves a file, which must be gone again
        // afterwards.
        EXPECT_TRUE(entries(program.path).empty());
    }
}

// A named pipe of the probe's name neither holds the decision (opening it for writing
// would wait for a reader) nor is removed; the program's folder is then not used.
TEST(DataFolder, AProbeNameTakenByANamedPipeDoesNotBlock) {
    TempFolder program, home;
    ASSERT_EQ(::mkfifo((program / "kestrune.ini.tmp").c_str(), 0644), 0);
    // The block runs in a child process. If opening the pipe did block, the alarm would end the
    // child by signal after 10 seconds and the test would fail instead of hanging. Exit code 0
    // means the per-user folder was chosen.
    EXPECT_EXIT(
        {
            alarm(10);
            const DataFolderChoice choice = resolve_data_folder({std::nullopt, program.path, std::nullopt, home.path.string()});
            _exit(choice.folder == home / ".local" / "share" / "VXLKestruneRecomp" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    EXPECT_TRUE(fs::is_fifo(program / "kestrune.ini.tmp"));
}

// What start-up says of a data folder it cannot use; an empty text for one it can.
TEST(DataFolder, AFolderThatCannotBeMadeOrWrittenIsNamedWithTheReason) {
    TempFolder root;
    write_file(root / "file", "");
    // Both levels are absent at first, so the parents have to be created as well.
    EXPECT_EQ(data_folder_problem(root / "new" / "data"), "");
    EXPECT_TRUE(fs::is_directory(root / "new" / "data"));
    EXPECT_TRUE(fs::is_empty(root / "new" / "data")) << "the write test leaves nothing behind";
    // Here the path itself is a regular file, which has its own wording. In the next check a
    // parent is the regular file, and the reason is the system's error text.
    EXPECT_EQ(data_folder_problem(root / "file"),
              "The data folder cannot be made:\n" + (root / "file").string() +
                  "\n\nIt is not a folder. Settings, saves, the log and the game files are kept there.");
    EXPECT_EQ(data_folder_problem(root / "file" / "data"),
              "The data folder cannot be made:\n" + (root / "file" / "data").string() +
                  "\n\nNot a directory. Settings, saves, the log and the game files are kept there.");
    // /proc exists but takes no new files, even from root. rfind with position 0 tests for a
    // prefix, which leaves the system's reason open.
    EXPECT_EQ(data_folder_problem("/proc").rfind("The data folder cannot be written:\n/proc\n\n", 0), 0u);
}

TEST(DataFolder, WithoutAWritableProgramFolderThePerUserFolderIsCreated) {
    TempFolder home;
    // A folder that does not exist cannot be written by any user, whereas a read-only one would
    // still be writable for root.
    const fs::path unwritable = home / "no-such-program-folder";
    struct Case {
        std::optional<std::string> xdg;
        std::optional<std::string> home;
        fs::path expected;
    };
    // An absolute XDG path wins. An unset, empty or relative one is passed over for .local/share
    // under the home folder. With no home either, the program folder comes back although it cannot
    // be used.
    const std::vector<Case> cases = {
        {(home / "xdg").string(), home.path.string(), home / "xdg" / "VXLKestruneRecomp"},
        {std::nullopt, home.path.string(), home / ".local" / "share" / "VXLKestruneRecomp"},
        {"", home.path.string(), home / ".local" / "share" / "VXLKestruneRecomp"},
        {"relative/data", home.path.string(), home / ".local" / "share" / "VXLKestruneRecomp"},
        {std::nullopt, std::nullopt, unwritable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected.string());
        const DataFolderChoice choice = resolve_data_folder({std::nullopt, unwritable, c.xdg, c.home});
        EXPECT_EQ(choice.folder, c.expected);
        // The last case has nowhere to create a folder, so only the returned path is checked.
        if (c.expected != unwritable) {
            EXPECT_TRUE(fs::is_directory(c.expected));
        }
    }
}

TEST(DataFolder, LauncherFolderIsCreatedAndReceivesTheOldFilesOnce) {
    TempFolder root;
    const fs::path program = root / "program";
    const fs::path data = root / "launcher" / "data";
    fs::create_directories(program / "saves");
    fs::create_directories(program / "kestrune_data" / "saves");
    write_file(program / "kestrune.ini", "msaa=4\n");
    write_file(program / "saves" / "controller_pak_1.mpk", "pak");

    const DataFolderChoice first = resolve_data_folder({data.string(), program, std::nullopt, std::nullopt});
    EXPECT_EQ(first.folder, data);
    // The notes follow a fixed order, settings file, saves, then the data folder, with one line
    // for each move.
    EXPECT_EQ(first.notes, "DATA moved " + (program / "kestrune.ini").string() + " to " + (data / "kestrune.ini").string() +
                               "\nDATA moved " + (program / "saves").string() + " to " + (data / "saves").string() +
                               "\nDATA moved " + (program / "kestrune_data").string() + " to " +
                               (data / "kestrune_data").string() + "\n");
    EXPECT_EQ(read_file(data / "kestrune.ini"), "msaa=4\n");
    EXPECT_EQ(read_file(data / "saves" / "controller_pak_1.mpk"), "pak");
    // The entries are moved, not copied: nothing may stay behind in the program folder.
    EXPECT_TRUE(entries(program).empty());

    // A second start finds nothing to move.
    EXPECT_EQ(resolve_data_folder({data.string(), program, std::nullopt, std::nullopt}).notes, "");
}

TEST(DataFolder, MigrationNeverOverwritesAndReportsFailures) {
    TempFolder root;
    const fs::path program = root / "program";
    const fs::path data = root / "data";
    fs::create_directories(program);
    fs::create_directories(data / "saves");
    write_file(data / "saves" / "keep.mpk", "new");
    fs::create_directories(program / "saves");
    write_file(program / "saves" / "keep.mpk", "old");
    write_file(program / "kestrune.ini", "msaa=2\n");

    // Both sides have a saves folder, so that one is skipped whole and without a note; only the
    // settings file moves.
    EXPECT_EQ(migrate_data_folder(program, data),
              "DATA moved " + (program / "kestrune.ini").string() + " to " + (data / "kestrune.ini").string() + "\n");
    EXPECT_EQ(read_file(data / "saves" / "keep.mpk"), "new");
    EXPECT_EQ(read_file(program / "saves" / "keep.mpk"), "old");

    // The same folder by another name: nothing moves, nothing is noted.
    write_file(program / "kestrune.ini", "msaa=2\n");
    // The path goes down into saves and back up, so it names the program folder with different
    // text. Comparing the texts alone would miss that. It resolves only because saves was left in
    // place above.
    EXPECT_EQ(migrate_data_folder(program, program / "." / "saves" / ".."), "");
    EXPECT_EQ(resolve_data_folder({program.string(), program, std::nullopt, std::nullopt}).notes, "");

    // A move that fails leaves the file where it was and says why.
    const fs::path missing = root / "missing";
    // The migration does not create its target folder, so each move fails by itself. The first
    // failure does not stop the second, and each gets a note ending in the system's reason.
    EXPECT_EQ(migrate_data_folder(program, missing),
              "DATA moved " + (program / "kestrune.ini").string() + " to " + (missing / "kestrune.ini").string() +
                  ": No such file or directory\nDATA moved " + (program / "saves").string() + " to " +
                  (missing / "saves").string() + ": No such file or directory\n");
    EXPECT_TRUE(fs::exists(program / "kestrune.ini"));
    EXPECT_TRUE(fs::exists(program / "saves" / "keep.mpk"));
}

TEST(DataFolder, IsDecidedOnceForTheProcess) {
    // The launcher's folder is the program's own folder here, so nothing of the build
    // folder is moved by this test.
    TempFolder root;
    // Has to come before the first data_folder() call in this process, because the answer is kept
    // from then on.
    ASSERT_EQ(setenv("YARROWGATE_DATA", executable_folder().c_str(), 1), 0);
    const fs::path first = data_folder();
    EXPECT_EQ(first, executable_folder());
    EXPECT_EQ(take_pending_log_notes(), "");
    ASSERT_EQ(setenv("YARROWGATE_DATA", (root / "elsewhere").c_str(), 1), 0);
    EXPECT_EQ(data_folder(), first);
    // The changed variable is not even acted on: the new folder is never created.
    EXPECT_FALSE(fs::exists(root / "elsewhere"));
}

TEST(DataFolder, ExecutableFolderIsTheFolderOfTheRunningProgram) {
    EXPECT_TRUE(fs::exists(executable_folder() / "frontend_data_folder_test"));
}

TEST(Yarrowgate, EnvironmentValuesMustMatchExactly) {
    struct Case {
        const char* name;
        const char* value;
        bool (*test)();
        bool expected;
    };
    const Case cases[] = {
        {"YARROWGATE", "1", launched_by_yarrowgate, true},
        {"YARROWGATE", "true", launched_by_yarrowgate, false},
        {"YARROWGATE", nullptr, launched_by_yarrowgate, false},
        {"YARROWGATE_MODE", "bigpicture", is_big_picture_mode, true},
        {"YARROWGATE_MODE", "BigPicture", is_big_picture_mode, false},
        {"YARROWGATE_MODE", "desktop", is_big_picture_mode, false},
        {"YARROWGATE_MODE", nullptr, is_big_picture_mode, false},
    };
    // Each variable's last case has no value, so both are unset again when the loop ends.
    for (const Case& c : cases) {
        if (c.value) setenv(c.name, c.value, 1);
        else unsetenv(c.name);
        EXPECT_EQ(c.test(), c.expected) << c.name << "=" << (c.value ? c.value : "(unset)");
    }
}

} // namespace
