// tests/kit/differential.sh as a user runs it: the kit's fixture programs pass, a program
// that calls an undefined function is refused with the reason, a difference that qemu's
// table does not explain is reported at its line, and the exit code says whether all passed.
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "platform/child_process.h"

namespace fs = std::filesystem;

namespace {

// A final newline adds no empty last line, so the counts below are counts of printed lines.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// `env` sets the build directory for the script alone and leaves the test's own environment
// untouched. If the program cannot be run, the failure is recorded here with its reason and an
// empty result is returned, so callers need no check of their own.
platform::ChildOutput run_script(const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"KESTRUNE_BUILD_DIR=" KIT_BUILD_DIR, "bash", KIT_SOURCE_DIR "/differential.sh"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::string error;
    const auto out = platform::run_program_for_output("env", command, error);
    EXPECT_TRUE(out) << error;
    return out.value_or(platform::ChildOutput{});
}

std::vector<std::string> programs_in(const char* folder) {
    std::vector<std::string> files;
    for (const auto& e : fs::directory_iterator(std::string(KIT_SOURCE_DIR) + "/" + folder))
        if (e.path().extension() == ".c") files.push_back(e.path().string());
    // Directory order is unspecified, and the tests compare the script's lines by position, so the
    // programs are passed in name order.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(DifferentialScript, FixturesPassAtEveryOptimisationLevel) {
    const std::vector<std::string> fixtures = programs_in("fixtures");
    for (const char* level : {"-O0", "-Os"}) {
        std::vector<std::string> args{level};
        args.insert(args.end(), fixtures.begin(), fixtures.end());
        const platform::ChildOutput out = run_script(args);
        EXPECT_EQ(out.exit_status, 0) << out.output;
        const std::vector<std::string> lines = lines_of(out.output);
        // One line for each program and the summary. This has to stop the test on a mismatch,
        // since the loop below indexes `lines` by program.
        ASSERT_EQ(lines.size(), fixtures.size() + 1) << out.output;
        for (size_t i = 0; i < fixtures.size(); ++i)
            EXPECT_EQ(lines[i], "PASS " + fs::path(fixtures[i]).stem().string()) << level;
        EXPECT_EQ(lines.back(), std::to_string(fixtures.size()) + " passed, 0 failed, 0 refused");
    }
}

TEST(DifferentialScript, RefusalsAndDifferencesAreReportedAndFail) {
    const platform::ChildOutput out = run_script(programs_in("differential"));
    EXPECT_EQ(out.exit_status, 1);
    EXPECT_EQ(lines_of(out.output),
              (std::vector<std::string>{"REFUSED undefined_external: undefined reference to `not_in_any_library'",
                                        "DIFF unlisted_division: line 2: qemu \"00000007\" module \"ffffffff\"",
                                        "0 passed, 1 failed, 1 refused"}));
}

}  // namespace
