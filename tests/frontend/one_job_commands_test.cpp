// The program's one-job commands, run as the user runs them.
#include "platform/child_process.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Starts the built program as a child process. A child that could not be run is recorded as a
// failure with its error text, but EXPECT does not stop the test, so a caller must assert the
// result before reading it.
std::optional<platform::ChildOutput> run(const std::vector<std::string>& arguments) {
    setenv("KESTRUNE_NO_MESSAGE_BOXES", "1", 1);
    std::string error;
    auto result = platform::run_program_for_output(KESTRUNE_PROGRAM_PATH, arguments, error);
    EXPECT_TRUE(result) << error;
    return result;
}

TEST(OneJobCommands, PartitionChecksTheRomFirst) {
    TempFolder folder;
    write_file(folder / "small.z64", "not a rom");
    const auto result = run({"--partition", (folder / "small.z64").string(), (folder / "out").string()});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "out" / "full.symbols.toml"));
}

TEST(OneJobCommands, CheckUpdateThatCannotReachTheServiceEndsWithTwo) {
    // Port 1 on the loopback address normally has no listener, so the request fails without
    // leaving the machine.
    setenv("KESTRUNE_UPDATE_API", "http://127.0.0.1:1", 1);
    const auto result = run({"--check-update"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 2);
    // rfind with position 0 can match only at the start, so this is a prefix test.
    EXPECT_EQ(result->output.rfind("UPDATE repo=", 0), 0u) << result->output;
}

TEST(OneJobCommands, OneJobCommandsRunBeforeAnythingElse) {
    // A one-job command wins over every other option and opens no log.
    TempFolder folder;
    setenv("YARROWGATE", "1", 1);
    setenv("YARROWGATE_DATA", folder.path.c_str(), 1);
    // The one-job word stands last on purpose: --background and --dump-dl are read before it and
    // must still have no effect.
    const auto result = run({"--background", "--dump-dl", "120", "--version"});
    ASSERT_TRUE(result);
    EXPECT_EQ(result->exit_status, 0);
    EXPECT_EQ(result->output.rfind("kestrune runtime ", 0), 0u);
    EXPECT_FALSE(std::filesystem::exists(folder / "kestrune.log"));
}

} // namespace
