// The start-up build under --background over a kit of stand-in tools: its log lines and
// its answer.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <sstream>

#include "fake_kit.h"
#include "frontend/src/startup/background_build.h"
#include "kestrune/build_config.h"

namespace {

// Runs one build with its log going to an unnamed temporary file and returns that log split into
// lines. The caller gets ok and error exactly as the build left them.
std::vector<std::string> build(const FakeKit& kit, bool& ok, std::string& error) {
    std::FILE* log = std::tmpfile();
    ok = build_game_files_in_background(kit.paths, DEMO_ROM, error, KESTRUNE_EXPECTED_ROM_SHA256, log);
    // The build leaves the file position after its last line, so without this step the read would
    // start at the end and find nothing.
    std::rewind(log);
    std::string text;
    char buffer[4096];
    while (size_t n = std::fread(buffer, 1, sizeof buffer, log)) text.append(buffer, n);
    std::fclose(log);
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

}  // namespace

TEST(BackgroundBuild, LogsStagesAndSucceeds) {
    TestFolder folder;
    FakeKit kit(folder);
    bool ok = false;
    // A marker text shows that a successful build leaves the caller's error alone.
    std::string error = "untouched";
    const std::vector<std::string> lines = build(kit, ok, error);
    EXPECT_TRUE(ok);
    EXPECT_EQ(error, "untouched");
    EXPECT_EQ(read_file(kit.paths.module_file), "linked module\n");
    const std::regex line("GAME MODULE [ 0-9]{3}% (Reading your ROM|Recompiling the game code|Compiling the game|"
                          "Linking|Done)");
    for (size_t i = 0; i < lines.size(); ++i) {
        EXPECT_TRUE(std::regex_match(lines[i], line)) << lines[i];
        if (i > 0) {
            // The text before the stage name is 17 characters long: "GAME MODULE " is 12, the
            // padded number 3, then "% ". Comparing from there ignores a changed percentage.
            EXPECT_NE(lines[i].substr(17), lines[i - 1].substr(17)) << "a stage is logged once";
        }
    }
}

TEST(BackgroundBuild, FailureGivesTheBuildsError) {
    TestFolder folder;
    FakeKit kit(folder);
    kit.fail("fail_link");
    // Starts as true so that the failure has to be written by the build.
    bool ok = true;
    std::string error;
    build(kit, ok, error);
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, "Linking the game failed.\n\nDetails: " + (kit.paths.build_dir / "build.log").string());
}
