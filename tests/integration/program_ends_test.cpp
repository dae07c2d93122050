// How a run of the program ends when it cannot go on, as a player or a script sees it: the
// built program from a scratch copy of its folder, in the background. Two first starts at
// once share one build of the game module; a machine without a Vulkan driver gets the reason
// and the start-up failure code, never a crash report; SIGTERM ends a run whose frame would
// take minutes.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/program_process/program_process.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

// No sound device, no message box, none of the outside launcher's variables (they would
// move the data folder away from the program's). Each case runs in a process of its own.
bool program_environment() {
    if (std::getenv("DISPLAY") == nullptr) return false;
    for (const char* name : {"YARROWGATE", "YARROWGATE_DATA", "YARROWGATE_MODE"}) unsetenv(name);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KESTRUNE_NO_MESSAGE_BOXES", "1", 1);
    return true;
}

// Both starts play: one builds the game module, the other waits for that build (or, when it
// comes late, finds the module) and never builds into the same folder at the same time.
TEST(ProgramEnds, TwoFirstStartsAtOnceShareOneBuild) {
    if (!program_environment()) GTEST_SKIP() << "no X display";
    const fs::path folder = test_support::copy_program_folder("two_first_starts");
    // A first start: a module built earlier in the program folder is not there.
    for (const char* built : {"kestrune_game.so", "kestrune_game.ready"}) fs::remove(folder / built);
    test_support::ProgramProcess first(folder, {"--background", "demo.z64", "--dump-ram", "60:first.bin"}, "first.log");
    test_support::ProgramProcess second(folder, {"--background", "demo.z64", "--dump-ram", "60:second.bin"},
                                        "second.log");
    ASSERT_TRUE(first.started() && second.started());
    EXPECT_TRUE(first.wait_for_log("RAMDUMP ", 900s)) << first.log();
    EXPECT_TRUE(second.wait_for_log("RAMDUMP ", 900s)) << second.log();
    EXPECT_EQ(first.stop(), 0) << first.log();
    EXPECT_EQ(second.stop(), 0) << second.log();

    const std::string logs = first.log() + second.log();
    EXPECT_EQ(count_of(logs, "% Compiling the game\n"), 1u) << logs;
    EXPECT_EQ(count_of(logs, "GAME MODULE build FAILED"), 0u) << logs;
    EXPECT_TRUE(fs::is_regular_file(folder / "kestrune_game.so"));
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

// With the game module built: no Vulkan driver at all ends start-up with its reason and exit
// code 1; then a run whose display lists each wait ten minutes ends on SIGTERM with 0.
TEST(ProgramEnds, NoGraphicsDeviceAndSigtermDuringALongFrameEndCleanly) {
    if (!program_environment()) GTEST_SKIP() << "no X display";
    const fs::path folder = test_support::copy_program_folder("program_ends");
    {
        test_support::ProgramProcess prepare(folder, {"--prepare", "demo.z64"});
        ASSERT_EQ(prepare.wait(), 0) << prepare.log();
    }

    {
        setenv("VK_ICD_FILENAMES", "/nonexistent/icd.json", 1);
        setenv("VK_DRIVER_FILES", "/nonexistent/icd.json", 1);
        test_support::ProgramProcess run(folder, {"--background", "demo.z64"}, "no_driver.log");
        const int code = run.wait();
        unsetenv("VK_ICD_FILENAMES");
        unsetenv("VK_DRIVER_FILES");
        const std::string log = run.log();
        EXPECT_EQ(code, 1) << log;
        EXPECT_NE(log.find("Unable to find compatible graphics device."), std::string::npos) << log;
        EXPECT_NE(log.find("GAME START failed: Failed to initialize the renderer"), std::string::npos) << log;
        EXPECT_EQ(log.find("CRASH"), std::string::npos) << log;
    }

    {
        test_support::ProgramProcess run(
            folder, {"--background", "demo.z64", "--dl-delay-ms", "600000", "--dump-dl", "0:dl.txt"}, "slow.log");
        // The first display list is dumped as it arrives, just before its wait begins.
        ASSERT_TRUE(run.wait_for_log("DLDUMP dl=1 ", 600s)) << run.log();
        EXPECT_EQ(run.stop(), 0) << run.log();
        EXPECT_NE(run.log().find("QUIT on signal SIGTERM"), std::string::npos) << run.log();
    }
    std::error_code ignored;
    fs::remove_all(folder, ignored);
}

} // namespace
