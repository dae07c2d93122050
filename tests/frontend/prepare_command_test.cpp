// --prepare: its lines and exit codes for a missing or wrong ROM, a module that is already
// built, a program folder without the build kit, and builds that fail or leave a module
// that does not load (over a kit of stand-in tools).
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "fake_kit.h"
#include "frontend/src/startup/prepare_command.h"
#include "gamemodule/ready_marker.h"
#include "kestrune/build_config.h"

namespace fs = std::filesystem;

namespace {

struct PrepareRun {
    // Stays at -1 only until run_prepare returns. The codes expected below are 0 for a module
    // already built, 1 for a failed build or search, 2 for a wrong ROM, 3 for a missing kit and 4
    // for a module that does not load.
    int code = -1;
    std::vector<std::string> lines;
};

// Calls run_prepare inside this process and collects what it writes through an unnamed temporary
// file, which is then split into lines without their newlines. The file goes away when it is
// closed.
PrepareRun prepare(const std::string& rom, const fs::path& program, const fs::path& data) {
    std::FILE* out = std::tmpfile();
    PrepareContext context;
    context.program_folder = program;
    context.data_folder = data;
    context.expected_rom_sha256 = KESTRUNE_EXPECTED_ROM_SHA256;
    context.out = out;
    context.poll_interval = std::chrono::milliseconds(5);
    PrepareRun run;
    run.code = run_prepare(rom, context);
    // The stream is left at its end after the writes, and C requires a reposition between writing
    // and reading the same stream.
    std::rewind(out);
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, out)) text.append(buffer, n);
    std::fclose(out);
    // getline returns a last line with or without its newline, so an unfinished line has to be
    // caught here, before the split.
    EXPECT_TRUE(text.empty() || text.back() == '\n');
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) run.lines.push_back(line);
    return run;
}

const std::string demo_rom = DEMO_ROM;
// The fixed ending of a refusal. It is compared as a suffix, so the wording before it may vary
// with the fault.
const std::string rom_reason = ". This needs VXL Kestrune for the N64, USA release (.z64, .n64 or .v64).";

}  // namespace

TEST(PrepareCommand, MissingOrWrongRom) {
    TestFolder folder;
    PrepareRun run = prepare("", folder.path(), folder.path());
    EXPECT_EQ(run.code, 2);
    // An empty path is refused before the ROM check begins, so no progress line comes first.
    EXPECT_EQ(run.lines, std::vector<std::string>{"wrong-input game No ROM was given. Choose your VXL Kestrune (USA) "
                                                  "ROM (.z64, .n64 or .v64)."});

    write_file(folder / "small.z64", "not a ROM");
    run = prepare((folder / "small.z64").string(), folder.path(), folder.path());
    EXPECT_EQ(run.code, 2);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[0], "progress 0.01 Checking your ROM");
    EXPECT_EQ(run.lines[1].rfind("wrong-input game ", 0), 0u) << run.lines[1];
    EXPECT_EQ(run.lines[1].substr(run.lines[1].size() - rom_reason.size()), rom_reason);
}

TEST(PrepareCommand, ModuleAlreadyBuiltRenewsTheMarker) {
    TestFolder folder;
    fs::copy_file(DEMO_DIGEST_MODULE, folder / "kestrune_game.so");
    // Program and data folder are the same here, so the module and its marker lie side by side.
    // The old content lets the last check tell a rewritten marker from one left alone.
    write_file(folder / "kestrune_game.ready", "stale\n");
    const PrepareRun run = prepare(demo_rom, folder.path(), folder.path());
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.lines, (std::vector<std::string>{"progress 0.01 Checking your ROM", "progress 1 Already built"}));
    EXPECT_EQ(read_file(folder / "kestrune_game.ready"), gamemodule::ready_marker_text());
}

TEST(PrepareCommand, NoBuildKit) {
    TestFolder folder;
    // Neither subfolder is created, so both the module and the setup files are absent, and the
    // output names the two problems in that order.
    const PrepareRun run = prepare(demo_rom, folder / "program", folder / "data");
    EXPECT_EQ(run.code, 3);
    EXPECT_EQ(run.lines,
              (std::vector<std::string>{
                  "progress 0.01 Checking your ROM",
                  "The game module is missing: " + (folder / "program" / "kestrune_game.so").string() +
                      "  It is built from your own VXL Kestrune ROM (see the README).",
                  "The setup files (setup and tools folders) are missing beside the program. Reinstall the game."}));
}

TEST(PrepareCommand, FolderThatCannotBeSearchedEndsWithALine) {
    // A name longer than the system allows makes the existence test fail with an error
    // other than "not found".
    TestFolder folder;
    // Common Linux file systems limit one name to 255 bytes, so 300 fails with "name too long".
    const std::filesystem::path unusable = folder / std::string(300, 'x');
    const PrepareRun run = prepare(demo_rom, unusable, unusable);
    EXPECT_EQ(run.code, 1);
    ASSERT_EQ(run.lines.size(), 2u);
    EXPECT_EQ(run.lines[1].rfind("The game files could not be checked: ", 0), 0u) << run.lines[1];
    EXPECT_NE(run.lines[1].find("exists"), std::string::npos) << run.lines[1];
}

TEST(PrepareCommand, FailedBuildGivesTheLogThenTheSummary) {
    TestFolder folder;
    FakeKit kit(folder);
    kit.fail("fail_UcodeRecomp");
    const PrepareRun run = prepare(demo_rom, kit.program, kit.data);
    EXPECT_EQ(run.code, 1);
    // Three lines are the least that keeps the first progress line, the Details line and the
    // summary apart. It also keeps size() - 2 from wrapping below zero.
    ASSERT_GE(run.lines.size(), 3u);
    EXPECT_EQ(run.lines.front(), "progress 0.01 Checking your ROM");
    EXPECT_EQ(run.lines[run.lines.size() - 2], "Details: " + (kit.paths.build_dir / "build.log").string());
    EXPECT_EQ(run.lines.back(),
              "The audio recompiler failed. Press Set Up again; if it fails again, please report it with the details "
              "above.");
}

TEST(PrepareCommand, BuiltModuleThatDoesNotLoad) {
    TestFolder folder;
    FakeKit kit(folder);  // its linker writes a text file, not a library
    const PrepareRun run = prepare(demo_rom, kit.program, kit.data);
    EXPECT_EQ(run.code, 4);
    ASSERT_GE(run.lines.size(), 3u);
    // The build itself runs to its end, so the load failure comes after "Done" and has its own
    // exit code, 4 and not 1.
    EXPECT_EQ(run.lines[run.lines.size() - 2], "progress 1.00 Done");
    // The space after the path makes sure that the complete file name was printed, not just the
    // start of a longer one.
    EXPECT_EQ(run.lines.back().rfind("The game module could not be loaded: " + kit.paths.module_file.string() + " ", 0),
              0u)
        << run.lines.back();
    // Every line before is a progress line: a stage and a fraction that never falls.
    double last = 0;
    // i + 1 leaves out the last line, which is the load error checked above.
    for (size_t i = 0; i + 1 < run.lines.size(); ++i) {
        double fraction = 0;
        char stage[128] = {};
        // The width 127 leaves room for the terminator in the 128-byte buffer. The set needs at
        // least one character, so a line without a stage text gives 1 and fails.
        ASSERT_EQ(std::sscanf(run.lines[i].c_str(), "progress %lf %127[^\n]", &fraction, stage), 2) << run.lines[i];
        // Equal fractions are allowed, since several stages may report the same progress.
        EXPECT_GE(fraction, last) << run.lines[i];
        EXPECT_LE(fraction, 1.0);
        last = fraction;
    }
}
