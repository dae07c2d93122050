/*
 * Runs a probe program and small scripts through run_tool_logged and checks the returned code and
 * the whole text of the log. The probe echoes its arguments, working folder, one environment
 * variable and the state of its standard input, and probe_output builds the same text, so one
 * string comparison covers all of these. The variable is shared by the whole process: tests that
 * set it must unset it again, because others expect "(unset)". The last test forks a program that
 * stops in the middle of a run and watches which processes survive it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "gamemodule/tool_runner.h"
#include "test_folder.h"

using namespace gamemodule;
namespace fs = std::filesystem;

namespace {

const std::string probe = TEST_TOOL_PROBE;

// Starts at index 1 because args[0] is the program, which the probe does not print. {probe, "a"}
// gives "arg[a]", then cwd, env and stdin lines. The stderr line can be expected last because the
// probe flushes stdout before writing it.
std::string probe_output(const std::vector<std::string>& args, const fs::path& cwd, const std::string& env) {
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) out += "arg[" + args[i] + "]\n";
    return out + "cwd[" + cwd.string() + "]\nenv[" + env + "]\nstdin[empty]\nprobe stderr\n";
}

}  // namespace

TEST(ToolRunner, ArgumentsFolderAndEnvironmentReachTheTool) {
    TestFolder folder;
    fs::create_directories(folder / "work dir");
    setenv("KESTRUNE_PROBE_VALUE", "set before the run", 1);
    // Each element must arrive as one unchanged argument, including the empty one and those a
    // shell would split or expand. The "--exit" pair is echoed like the rest.
    const std::vector<std::string> args{probe,          "/path with blanks/file", "C:\\folder\\", "say \"hi\"",
                                        "",             "$(touch injected)",      "*",            "a;b|c",
                                        "--exit",       "0"};
    const fs::path log = folder / "build.log";
    EXPECT_EQ(run_tool_logged(args, folder / "work dir", log), 0);
    EXPECT_EQ(read_file(log), probe_output(args, folder / "work dir", "set before the run"));
    // A shell would have expanded "$(touch injected)" and made this file in the tool's working
    // folder.
    EXPECT_FALSE(fs::exists(folder / "work dir" / "injected"));
    unsetenv("KESTRUNE_PROBE_VALUE");
}

TEST(ToolRunner, OutputOfSuccessiveToolsAccumulates) {
    TestFolder folder;
    const fs::path log = folder / "build.log";
    // Text already in the log has to survive, so the runner must append; the first tool's exit
    // code 3 must not lose its output either.
    write_file(log, "header\n");
    EXPECT_EQ(run_tool_logged({probe, "first", "--exit", "3"}, folder.path(), log), 3);
    EXPECT_EQ(run_tool_logged({probe, "second"}, folder.path(), log), 0);
    EXPECT_EQ(read_file(log), "header\n" + probe_output({probe, "first", "--exit", "3"}, folder.path(), "(unset)") +
                                  probe_output({probe, "second"}, folder.path(), "(unset)"));
}

TEST(ToolRunner, ToolsThatCannotStart) {
    TestFolder folder;
    write_file(folder / "not_executable", "#!/bin/sh\nexit 0\n");
    // Executable, but with neither a "#!" line nor a binary header, so the kernel refuses it. A
    // start that falls back to a shell, as execvp does, would run it and not give -1.
    write_file(folder / "no_format", "plain text, executable\n");
    fs::permissions(folder / "no_format", fs::perms::owner_all);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        fs::path cwd;
    };
    const Case cases[] = {
        {"missing file", {(folder / "missing").string()}, folder.path()},
        {"not executable", {(folder / "not_executable").string()}, folder.path()},
        {"no executable format", {(folder / "no_format").string()}, folder.path()},
        {"a folder", {folder.path().string()}, folder.path()},
        {"bare name is not searched for", {"true"}, folder.path()},
        {"missing working folder", {probe}, folder / "nowhere"},
        {"no arguments", {}, folder.path()},
    };
    for (const Case& c : cases) {
        // A log of its own for each case, so that the existence check below cannot be met by an
        // earlier case.
        const fs::path log = folder / (std::string(c.what) + ".log");
        EXPECT_EQ(run_tool_logged(c.args, c.cwd, log), -1) << c.what;
        // The log is made before the start is tried, so it is there, empty (with no tool named
        // there is nothing to start and no log).
        EXPECT_EQ(fs::is_regular_file(log), !c.args.empty()) << c.what;
        EXPECT_EQ(read_file(log), "") << c.what;
    }
}

TEST(ToolRunner, ToolRunsWhenItsLogCannotBeOpened) {
    TestFolder folder;
    EXPECT_EQ(run_tool_logged({probe, "--exit", "5"}, folder.path(), folder / "missing" / "x.log"), 5);
}

TEST(ToolRunner, ParallelRunsKeepTheirOwnLogs) {
    TestFolder folder;
    std::vector<std::thread> threads;
    // -2 is neither an expected exit code nor the runner's -1, so a slot that no thread filled
    // stands out.
    std::vector<int> codes(8, -2);
    // The index is captured by value because the loop variable moves on while the threads run.
    // Each thread writes its own element of codes, so no lock is needed.
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] {
            codes[i] = run_tool_logged({probe, "worker" + std::to_string(i), "--exit", std::to_string(i)},
                                       folder.path(), folder / ("w" + std::to_string(i) + ".log"));
        });
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(codes[i], i);
        EXPECT_EQ(read_file(folder / ("w" + std::to_string(i) + ".log")),
                  probe_output({probe, "worker" + std::to_string(i), "--exit", std::to_string(i)}, folder.path(),
                               "(unset)"));
    }
}

TEST(ToolRunner, ExtraEnvironmentReachesOnlyTheChild) {
    TestFolder folder;
    const fs::path log = folder / "build.log";
    unsetenv("KESTRUNE_PROBE_VALUE");
    EXPECT_EQ(run_tool_logged({probe}, folder.path(), log, {"KESTRUNE_PROBE_VALUE=for the child"}), 0);
    EXPECT_EQ(std::getenv("KESTRUNE_PROBE_VALUE"), nullptr);
    setenv("KESTRUNE_PROBE_VALUE", "the program's", 1);
    EXPECT_EQ(run_tool_logged({probe}, folder.path(), log, {"KESTRUNE_PROBE_VALUE=replaced"}), 0);
    EXPECT_STREQ(std::getenv("KESTRUNE_PROBE_VALUE"), "the program's");
    // This name is a prefix of KESTRUNE_PROBE_VALUE. Comparing names without the "=" would drop
    // the inherited variable; the third block of the log shows that it is still there.
    EXPECT_EQ(run_tool_logged({probe}, folder.path(), log, {"KESTRUNE_PROBE=a longer name's prefix"}), 0);
    unsetenv("KESTRUNE_PROBE_VALUE");
    EXPECT_EQ(read_file(log), probe_output({probe}, folder.path(), "for the child") +
                                  probe_output({probe}, folder.path(), "replaced") +
                                  probe_output({probe}, folder.path(), "the program's"));
}

namespace {

// Whether the process has ended (gone, or a zombie that nobody has reaped yet).
bool process_ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    // The command name stands in parentheses and may itself contain ")", so the last one counts.
    // In "12 (tool.sh) Z 1" the state letter is two characters after it.
    const size_t close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

bool ended_within_seconds(pid_t pid, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (process_ended(pid)) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

pid_t pid_in(const fs::path& file) {
    // Waits up to about ten seconds for the file to have content. If it never does, atoi of the
    // empty text gives 0, which callers treat as no pid.
    for (int i = 0; i < 1000 && read_file(file).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return static_cast<pid_t>(std::atoi(read_file(file).c_str()));
}

}  // namespace

// A program that stops while a tool runs (a compiler of the first-start build) takes the tool
// and the processes the tool started with it, instead of leaving them running unseen. When it
// is killed outright, the tool itself still ends.
TEST(ToolRunner, ToolsEndWhenTheProgramStops) {
    struct Stop {
        const char* how;
        int signal;          // 0: the program exits
        // False for SIGKILL alone: it cannot be caught, so the program gets no chance to act, and
        // the test ends the grandchild itself.
        bool grandchild_ends;
    };
    for (const Stop stop : {Stop{"exit", 0, true}, Stop{"SIGTERM", SIGTERM, true}, Stop{"SIGHUP", SIGHUP, true},
                            Stop{"SIGKILL", SIGKILL, false}}) {
        TestFolder folder;
        const fs::path tool = folder / "tool.sh";
        // Each pid is written to a temporary name and then renamed, so a reader never sees half a
        // number. "child" appears last, so once it exists "grandchild" does too.
        write_file(tool, "#!/bin/sh\nsleep 60 &\necho $! > grandchild.tmp\nmv grandchild.tmp grandchild\n"
                         "echo $$ > child.tmp\nmv child.tmp child\nwait\n");
        ::chmod(tool.c_str(), 0755);
        const pid_t program = ::fork();
        ASSERT_GE(program, 0);
        if (program == 0) {
            // The run blocks until the tool ends, so it gets its own thread while this one stops
            // the program.
            std::thread([&] { run_tool_logged({tool.string()}, folder.path(), folder / "log"); }).detach();
            const pid_t child = pid_in(folder / "child");
            // Status 2 fails the parent's check in every case, with or without a signal.
            if (child <= 0) std::_Exit(2);
            if (stop.signal) ::raise(stop.signal);
            std::exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(program, &status, 0), program);
        if (stop.signal) EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == stop.signal) << stop.how;
        else EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << stop.how;
        // Read again from the files because the forked program's variables are not shared with
        // this process.
        const pid_t child = pid_in(folder / "child"), grandchild = pid_in(folder / "grandchild");
        ASSERT_GT(child, 0) << stop.how;
        ASSERT_GT(grandchild, 0) << stop.how;
        EXPECT_TRUE(ended_within_seconds(child, 5)) << stop.how;
        if (stop.grandchild_ends) EXPECT_TRUE(ended_within_seconds(grandchild, 5)) << stop.how;
        else ::kill(grandchild, SIGKILL);
    }
}
