/*
 * Tests the steps between a downloaded package and its installation: comparing files, deciding
 * whether the build kit changed, unpacking with an external tool and checking the unpacked tree.
 * build_kit_changed is tried on pairs of small trees that differ in one chosen place. The
 * unpacking tests build zip archives in memory and write them beside the destination;
 * unpack_with_tar then refuses bad entry names, while links are found by unpacked_package_is_plain
 * in a separate call on the result. The last test covers the runner that starts programs and
 * appends their output to a log.
 */
#include <gtest/gtest.h>

#include <sys/resource.h>

#include "gamemodule/updater/package_unpack.h"
#include "platform/child_process.h"
#include "updater_test_support.h"
#include "zip_writer.h"

namespace fs = std::filesystem;

TEST(FilesEqual, ComparesEveryByte) {
    TempFolder folder;
    const fs::path a = folder.path() / "a", b = folder.path() / "b", c = folder.path() / "c";
    std::string block(65536, 'k');
    write_file(a, block);
    // Same size and a difference in the very last byte, so neither the size nor an early part of
    // the content can decide.
    block.back() = 'j';
    write_file(b, block);
    EXPECT_FALSE(files_equal(a, b));
    write_file(b, std::string(65536, 'k'));
    EXPECT_TRUE(files_equal(a, b));
    // The reverse case: the first 65536 bytes agree and one more follows.
    write_file(c, std::string(65537, 'k'));
    EXPECT_FALSE(files_equal(a, c));

    write_file(a, "");
    write_file(b, "");
    EXPECT_TRUE(files_equal(a, b));
    // A missing file and a folder give false instead of an exception.
    EXPECT_FALSE(files_equal(a, folder.path() / "missing"));
    EXPECT_FALSE(files_equal(a, folder.path()));
}

TEST(FilesEqual, AFileThatCannotBeReadIsNotEqual) {
    TempFolder folder;
    const fs::path empty = folder.path() / "empty";
    write_file(empty, "");
    // /proc/self/mem is a regular file of size 0 whose reading fails at once.
    ASSERT_TRUE(fs::is_regular_file("/proc/self/mem"));
    // The size equals that of the empty file, so a comparison of sizes passes and only the failed
    // read can tell them apart. Both orders are tried because either argument may be the
    // unreadable one.
    ASSERT_EQ(fs::file_size("/proc/self/mem"), 0u);
    EXPECT_FALSE(files_equal(empty, "/proc/self/mem"));
    EXPECT_FALSE(files_equal("/proc/self/mem", empty));

    // With no file descriptor left, neither file can be opened.
    write_file(folder.path() / "same", "");
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    // Descriptors 0 to 2 belong to the standard streams, so with a limit of 3 the next open fails.
    none.rlim_cur = 3;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none), 0);
    // The result is kept and checked after the limit is restored, because the limit holds for the
    // whole process, including the test framework's own output files.
    bool equal = files_equal(empty, folder.path() / "same");
    ::setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_FALSE(equal);
}

namespace {

// Two trees written with the same arguments are identical byte for byte. The flavour goes into the
// template, the tools and the packed kit, but not into game_module_api.cpp.
void write_kit(const fs::path& root, const std::string& flavour, bool packed) {
    write_file(root / "setup" / "audio_rsp.toml", "template " + flavour);
    write_file(root / "setup" / "sdk" / "src" / "game_module_api.cpp", "// sdk");
    if (packed) {
        write_file(root / "tools" / "buildkit.tar.xz", "kit " + flavour);
    }
    write_file(root / "tools" / "GuestRecomp", "guest " + flavour, 0755);
    write_file(root / "tools" / "UcodeRecomp", "ucode " + flavour, 0755);
    write_file(root / "tools" / "zig" / "zig", "zig " + flavour, 0755);
}

} // namespace

TEST(BuildKitComparison, ComparesSetupFilesAndTheTools) {
    TempFolder folder;
    const fs::path fresh = folder.path() / "new", installed = folder.path() / "installed";
    write_kit(fresh, "1", false);
    write_kit(installed, "1", false);
    std::error_code error;
    EXPECT_FALSE(build_kit_changed(fresh, installed, error));
    EXPECT_FALSE(error);

    write_file(fresh / "tools" / "zig" / "zig", "zig 2", 0755);
    EXPECT_TRUE(build_kit_changed(fresh, installed, error));
    // Puts the old content back, so the next check sees its own change and nothing else.
    write_file(fresh / "tools" / "zig" / "zig", "zig 1", 0755);

    write_file(fresh / "setup" / "sdk" / "include" / "new.h", "new");
    EXPECT_TRUE(build_kit_changed(fresh, installed, error)) << "a setup file the installed kit lacks";
    fs::remove(fresh / "setup" / "sdk" / "include" / "new.h");

    // An installed kit file that cannot be read counts as changed.
    write_file(fresh / "tools" / "GuestRecomp", "", 0755);
    // create_symlink fails if the name is already taken, so the old file has to go first.
    fs::remove(installed / "tools" / "GuestRecomp");
    fs::create_symlink("/proc/self/mem", installed / "tools" / "GuestRecomp");
    EXPECT_TRUE(build_kit_changed(fresh, installed, error));
    EXPECT_FALSE(error);
}

TEST(BuildKitComparison, APackedKitIsComparedInsteadOfTheTools) {
    TempFolder folder;
    const fs::path fresh = folder.path() / "new", installed = folder.path() / "installed";
    write_kit(fresh, "1", true);
    write_kit(installed, "2", true);
    // The installed kit was written as "2" throughout. Bringing the template and the packed kit
    // back to "1" leaves the three loose tools as the only difference.
    write_file(installed / "setup" / "audio_rsp.toml", "template 1");
    write_file(installed / "tools" / "buildkit.tar.xz", "kit 1");
    std::error_code error;
    EXPECT_FALSE(build_kit_changed(fresh, installed, error)) << "the loose tools differ but are not looked at";
    write_file(installed / "tools" / "buildkit.tar.xz", "kit 2");
    EXPECT_TRUE(build_kit_changed(fresh, installed, error));
}

TEST(BuildKitComparison, APackageWithoutSetupNeverChangesTheKit) {
    TempFolder folder;
    const fs::path fresh = folder.path() / "new", installed = folder.path() / "installed";
    write_kit(fresh, "1", false);
    write_kit(installed, "2", false);
    // The tools still differ, "1" against "2", so the false below comes from the missing setup
    // folder alone.
    fs::remove_all(fresh / "setup");
    std::error_code error;
    EXPECT_FALSE(build_kit_changed(fresh, installed, error));
    EXPECT_FALSE(error);
}

namespace {

// Holds one unpacking run: SetUp creates the destination, and unpack() writes the bytes next to
// it, clears the old error and calls unpack_with_tar. The archive lies outside the destination, so
// a check for an empty destination is not disturbed by it.
struct Unpack : ::testing::Test {
    void SetUp() override {
        services = test_services(folder.path());
        destination = folder.path() / "a folder with spaces" / "new";
        fs::create_directories(destination);
    }
    bool unpack(const std::string& zip_bytes) {
        archive = folder.path() / "a folder with spaces" / "download.zip";
        write_file(archive, zip_bytes);
        error.clear();
        return unpack_with_tar(services, archive, destination, error);
    }
    TempFolder folder;
    UpdaterServices services;
    fs::path destination, archive;
    std::string error;
};

} // namespace

TEST_F(Unpack, UnpacksIntoAFolderWhosePathHasSpaces) {
    ASSERT_TRUE(unpack(make_zip({{"top/kestrune", "#!/bin/sh\n", ZipEntry::File, 0755},
                                 {"top/notes dir/read me.txt", "hello", ZipEntry::File, 0644}})))
        << error;
    EXPECT_EQ(read_file(destination / "top" / "notes dir" / "read me.txt"), "hello");
    // The mode 0755 stored in the zip entry must survive, or the program could not be started
    // after unpacking.
    EXPECT_TRUE((fs::status(destination / "top" / "kestrune").permissions() & fs::perms::owner_exec) != fs::perms::none);
}

TEST_F(Unpack, ADamagedArchiveGivesTheToolsCode) {
    EXPECT_FALSE(unpack("this is no zip file at all"));
    EXPECT_EQ(error, "the package could not be unpacked (tar 1)");
}

TEST_F(Unpack, RefusesEntriesThatLeaveTheFolderBeforeUnpackingAnything) {
    for (const std::string& name : {std::string("../escape.txt"), std::string("ok/../../up.txt"),
                                    std::string("/abs/x.txt"), std::string("..")}) {
        // Starts each name with an empty folder, so leftovers of the round before cannot blur the
        // check for emptiness.
        fs::remove_all(destination);
        fs::create_directories(destination);
        // A harmless entry comes before the bad one. If names were checked one by one while
        // unpacking, first.txt would already be there when the bad name turned up.
        EXPECT_FALSE(unpack(make_zip({{"first.txt", "1"}, {name, "bad"}}))) << name;
        EXPECT_EQ(error, "the package holds a path outside the program folder: " + name);
        EXPECT_TRUE(fs::is_empty(destination)) << name;
    }
    // Seen from the destination "new", "../escape.txt" would land here, right beside it.
    EXPECT_FALSE(fs::exists(folder.path() / "a folder with spaces" / "escape.txt"));
    EXPECT_FALSE(fs::exists(folder.path() / "up.txt"));
}

TEST_F(Unpack, AnUnpackedTreeWithALinkIsNotPlain) {
    // Unpacking succeeds although the archive holds a link, so a caller has to run
    // unpacked_package_is_plain on the result before using the tree.
    ASSERT_TRUE(unpack(make_zip({{"top/kestrune", "x"}, {"top/lib/link", "/etc/passwd", ZipEntry::Link, 0777}})))
        << error;
    ASSERT_TRUE(fs::is_symlink(destination / "top" / "lib" / "link"));
    std::string why;
    EXPECT_FALSE(unpacked_package_is_plain(destination, why));
    // The path in the message is relative to the folder that was checked.
    EXPECT_EQ(why, "the package holds a symbolic link: top/lib/link");

    fs::remove(destination / "top" / "lib" / "link");
    EXPECT_TRUE(unpacked_package_is_plain(destination, why));
}

TEST_F(Unpack, TheToolMustBeThere) {
    // -1 is what run_program_logged returns for a program that cannot be started, as the last test
    // shows. It leads to a message of its own, unlike the "tar 1" of a tool that ran and failed.
    services.run_tool_logged = [](const std::vector<std::string>&, const fs::path&, const fs::path&) { return -1; };
    EXPECT_FALSE(unpack(make_zip({{"a", "b"}})));
    EXPECT_EQ(error, "could not run bsdtar");
}

TEST(ToolRunner, PassesArgumentsIntactAndAppendsOutputToTheLog) {
    TempFolder folder;
    const fs::path log = folder.path() / "tool.log";
    write_file(log, "before\n");
    // With sh -c, the first argument after the script becomes $0, so "sh" is not part of "$@".
    // printf repeats its format for each of the other four, and the empty last one shows up as the
    // second of two bars in a row.
    const std::vector<std::string> args = {"/bin/sh", "-c", "printf '%s|' \"$@\"; pwd; echo err >&2; exit 3", "sh",
                                           "with space", "quo\"te", "back\\slash\\", ""};
    EXPECT_EQ(platform::run_program_logged(args, folder.path(), log), 3);
    // "before" must still be there, which proves appending. The folder's path comes from pwd and
    // proves the working directory, and "err" shows that the error stream goes into the same log.
    EXPECT_EQ(read_file(log), "before\nwith space|quo\"te|back\\slash\\||" + folder.path().string() + "\nerr\n");
    EXPECT_EQ(platform::run_program_logged({(folder.path() / "no-such-tool").string()}, folder.path(), log), -1);
}
