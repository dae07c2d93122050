/*
 * Runs the start-up cleanup and the launcher restart against real temporary program folders. The
 * cleanup tests lay out files, in some cases with a list at .update/cleanup.txt, call
 * cleanup_update_leftovers once and look at what is left on disk. The restart test puts a shell
 * script in the program's place and reads back what it was started with.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

#include "gamemodule/updater/update_cleanup.h"
#include "updater_test_support.h"

namespace fs = std::filesystem;

namespace {

struct Cleanup : ::testing::Test {
    void SetUp() override { services = test_services(program.path()); }
    fs::path p(const std::string& relative) const { return program.path() / relative; }
    TempFolder program{"program"};
    UpdaterServices services;
};

} // namespace

// The suffix alone does not condemn a file: without .update there is no list, so the file stays.
TEST_F(Cleanup, WithoutAWorkFolderNothingHappens) {
    write_file(p("kestrune.old-update"), "not listed");
    cleanup_update_leftovers(services);
    EXPECT_FALSE(fs::exists(p(".update")));
    EXPECT_TRUE(fs::exists(p("kestrune.old-update")));
}

TEST_F(Cleanup, AWorkFolderWithoutListGoesWhole) {
    write_file(p(".update/new/kestrune"), "unpacked by a failed install");
    write_file(p(".update/download.zip"), "zip");
    cleanup_update_leftovers(services);
    EXPECT_FALSE(fs::exists(p(".update")));
}

// A named pipe in the list's place is not read (the start would wait for a writer): the
// work folder goes as one without a list does.
TEST_F(Cleanup, AListThatIsNoFileIsNotRead) {
    write_file(p(".update/download.zip"), "zip");
    ASSERT_EQ(::mkfifo(p(".update/cleanup.txt").c_str(), 0644), 0);
    // The cleanup runs in a child process, where alarm(10) ends a blocked read by signal, so a
    // hang fails the test instead of stopping it. The exit code carries the result of the check
    // back.
    EXPECT_EXIT(
        {
            alarm(10);
            cleanup_update_leftovers(services);
            _exit(fs::exists(p(".update")) ? 1 : 0);
        },
        testing::ExitedWithCode(0), "UPDATE .*cleanup.txt not read \\(not a regular file\\)");
}

TEST_F(Cleanup, RemovesListedLeftoversOnlyAndDropsTheListWhenAllAreGone) {
    write_file(p("kestrune.old-update"), "old");
    write_file(p("assets/font.ttf.old-update"), "old font");
    write_file(p("assets/pack.old-update/a/b.png"), "a folder moved aside");
    write_file(p("kestrune.ini"), "settings");
    // A CRLF line end, a blank line, a path already gone, a name without the suffix and the bare
    // suffix: none of these may keep the list alive.
    write_file(p(".update/cleanup.txt"), p("kestrune.old-update").string() + "\r\n\n" +
                                             p("assets/font.ttf.old-update").string() + "\n" +
                                             p("assets/pack.old-update").string() + "\n" +
                                             p("gone-already.old-update").string() + "\n" +
                                             p("kestrune.ini").string() + "\n" + ".old-update\n");
    cleanup_update_leftovers(services);
    EXPECT_FALSE(fs::exists(p("kestrune.old-update")));
    EXPECT_FALSE(fs::exists(p("assets/font.ttf.old-update")));
    EXPECT_FALSE(fs::exists(p("assets/pack.old-update")));
    EXPECT_TRUE(fs::exists(p("kestrune.ini"))) << "a line without the suffix never removes anything";
    EXPECT_FALSE(fs::exists(p(".update")));
}

TEST(Restart, StartsTheProgramInLauncherModeWithoutTheLauncherScript) {
    TempFolder program{"program"};
    const fs::path record = program.path() / "started.txt";
    // The script writes to a .tmp file and renames it last, so once started.txt exists its content
    // is complete. The "-unset" form prints "unset" only if the variable is absent, not if it is
    // empty.
    write_file(program.path() / "kestrune",
               "#!/bin/sh\nprintf '%s|%s|' \"$#\" \"$1\" > '" + record.string() + ".tmp'\n"
               "printf '%s' \"${KESTRUNE_LAUNCHER_SCRIPT-unset}\" >> '" + record.string() + ".tmp'\n"
               "mv '" + record.string() + ".tmp' '" + record.string() + "'\n",
               0755);
    ::setenv("KESTRUNE_LAUNCHER_SCRIPT", "down,down,enter", 1);
    EXPECT_TRUE(restart_into_launcher(test_services(program.path())));
    ASSERT_TRUE(wait_until([&] { return fs::exists(record); }));
    EXPECT_EQ(read_file(record), "1|--launcher|unset");
    EXPECT_EQ(std::getenv("KESTRUNE_LAUNCHER_SCRIPT"), nullptr);

    TempFolder empty{"program"};
    EXPECT_FALSE(restart_into_launcher(test_services(empty.path())));
}
