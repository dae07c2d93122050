/*
 * Starts a deliberately crashing program in a child process, once for each kind of failure, and
 * compares the signal that ended it and the log it left with the expected crash report. These
 * tests share one helper, which gives the child the caller's temporary folder, waits for it to end
 * and only then reads the log. The last two tests need no child: they call the stack line
 * formatter and the thread dump directly and read a buffer or a redirected stderr.
 */
#include "frontend/src/log/crash_report.h"
#include "frontend/src/log/stack_trace.h"
#include "frontend/src/log/thread_stacks.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <regex>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

// Runs the crash probe with the log in a fresh data folder (as the outside launcher
// would start it, so that the log file is used) and returns its log and wait status.
std::string run_probe(const TempFolder& folder, const char* argument, int& status, pid_t* process = nullptr) {
    // The environment is set after the fork, so the probe inherits it and the test process keeps
    // its own.
    const pid_t child = fork();
    if (child == 0) {
        setenv("YARROWGATE", "1", 1);
        setenv("YARROWGATE_DATA", folder.path.c_str(), 1);
        // A null argument ends the list early: the probe then sees argc 1 and takes its default
        // path, the null write.
        execl(KESTRUNE_CRASH_PROBE, KESTRUNE_CRASH_PROBE, argument, static_cast<char*>(nullptr));
        // Reached only if execl fails. An exit code of 127 is no signal, so the callers'
        // WIFSIGNALED check fails instead of taking it for a crash.
        _exit(127);
    }
    waitpid(child, &status, 0);
    if (process) *process = child;
    return read_file(folder / "kestrune.log");
}

TEST(CrashReport, NullWriteIsReportedWithTheProbesOwnFrames) {
    TempFolder folder;
    int status = 0;
    const std::string log = run_probe(folder, nullptr, status);
    // The report must not swallow the signal: a process that logged the crash and then exited
    // normally would fail here.
    ASSERT_TRUE(WIFSIGNALED(status)) << log;
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    // 0x0000000B is 11, the number of SIGSEGV, and "write 0x0" is the null pointer the probe
    // writes through.
    EXPECT_TRUE(std::regex_search(log, std::regex("probe started\nCRASH code=0x0000000B address=0x[0-9a-f]+ "
                                                  "thread=[0-9]+ write 0x0\n")))
        << log;
    // The faulting frame is in the probe's own module, and so is its caller.
    EXPECT_TRUE(std::regex_search(log, std::regex("\n  STACK 00 frontend_crash_probe\\+0x[0-9A-F]+\n"
                                                  "  STACK 01 frontend_crash_probe\\+0x[0-9A-F]+\n")))
        << log;
}

TEST(CrashReport, DivisionByZeroIsReported) {
    TempFolder folder;
    int status = 0;
    const std::string log = run_probe(folder, "--divide", status);
    ASSERT_TRUE(WIFSIGNALED(status)) << log;
    EXPECT_EQ(WTERMSIG(status), SIGFPE);
    // The line ends right after the thread number, since a division has no memory access to
    // describe.
    EXPECT_TRUE(std::regex_search(log, std::regex("CRASH code=0x00000008 address=0x[0-9a-f]+ thread=[0-9]+\n"
                                                  "  STACK 00 frontend_crash_probe\\+")))
        << log;
}

TEST(CrashReport, UncaughtExceptionIsReportedWithTheThrowingFrames) {
    TempFolder folder;
    int status = 0;
    const std::string log = run_probe(folder, "--throw", status);
    ASSERT_TRUE(WIFSIGNALED(status)) << log;
    EXPECT_EQ(WTERMSIG(status), SIGABRT);
    EXPECT_TRUE(std::regex_search(log, std::regex("probe started\nCRASH code=0x00000006 address=0x[0-9a-f]+ "
                                                  "thread=[0-9]+ uncaught exception\n  EXCEPTION probe exception\n"
                                                  "  STACK 00 ")))
        << log;
    // The abort is raised inside the C library, so frame 00 may lie there; one frame anywhere in
    // the probe's module is enough.
    EXPECT_TRUE(std::regex_search(log, std::regex("  STACK [0-9]{2} frontend_crash_probe\\+0x[0-9A-F]+\n"))) << log;
    // The C++ runtime's default terminate handler prints this text, so finding it would mean that
    // handler ran too.
    EXPECT_EQ(log.find("terminate called"), std::string::npos) << log;
}

// A controller pak save that still waits when the process crashes or aborts reaches the
// disk before the process ends.
TEST(CrashReport, WaitingPakSaveIsWrittenFirst) {
    const struct {
        const char* argument;
        int signal;
    } cases[] = {{"--pak-then-crash", SIGSEGV}, {"--pak-then-abort", SIGABRT}};
    for (const auto& c : cases) {
        TempFolder folder;
        int status = 0;
        const std::string log = run_probe(folder, c.argument, status);
        ASSERT_TRUE(WIFSIGNALED(status)) << log;
        EXPECT_EQ(WTERMSIG(status), c.signal) << log;
        const std::string pak = read_file(folder / "controller_pak_1.mpk");
        // The size is asserted first because the next check indexes the string; a save cut short
        // would also fail here.
        ASSERT_EQ(pak.size(), 32768u) << c.argument << "\n" << log;
        EXPECT_EQ(pak[0x400], 0x42) << c.argument;
    }
}

TEST(CrashReport, StackOverflowIsReportedOnTheAlternateStack) {
    TempFolder folder;
    int status = 0;
    const std::string log = run_probe(folder, "--overflow", status);
    ASSERT_TRUE(WIFSIGNALED(status)) << log.substr(0, 2000);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    EXPECT_TRUE(std::regex_search(log, std::regex(R"(CRASH code=0x0000000B address=0x[0-9a-f]+ thread=[0-9]+ write 0x[0-9A-F]+
  STACK 00 frontend_crash_probe\+0x[0-9A-F]+
)")))
        << log.substr(0, 2000);
    // At most 64 frames are written.
    EXPECT_EQ(log.find("STACK 64"), std::string::npos);
    // The recursion is far deeper than the limit, so the list has to be full: frames 00 to 63.
    EXPECT_NE(log.find("STACK 63"), std::string::npos);
}

TEST(CrashReport, StackOverflowOnTheGameStartThreadIsReported) {
    TempFolder folder;
    int status = 0;
    pid_t process = 0;
    const std::string log = run_probe(folder, "--overflow-game-start-thread", status, &process);
    ASSERT_TRUE(WIFSIGNALED(status)) << log.substr(0, 2000);
    EXPECT_EQ(WTERMSIG(status), SIGSEGV);
    std::smatch crash;
    ASSERT_TRUE(std::regex_search(log, crash, std::regex(R"(CRASH code=0x0000000B address=0x[0-9a-f]+ thread=([0-9]+) write 0x[0-9A-F]+
  STACK 00 frontend_crash_probe\+0x[0-9A-F]+
)")))
        << log.substr(0, 2000);
    // On Linux the main thread's id equals the process id, so a different number shows that
    // another thread overflowed.
    EXPECT_NE(crash[1].str(), std::to_string(process)) << "the overflow was reported as the main thread's";
}

TEST(StackLine, ModuleAndOffset) {
    char line[256];
    // The formatter is linked into this test program, so its own address gives this module's name;
    // 0x10 below lies in no module and gives "?".
    format_stack_line(line, sizeof line, 3, reinterpret_cast<const void*>(&format_stack_line));
    EXPECT_TRUE(std::regex_match(line, std::regex("  STACK 03 frontend_crash_report_test\\+0x[0-9A-F]+\n"))) << line;
    format_stack_line(line, sizeof line, 12, reinterpret_cast<const void*>(0x10));
    EXPECT_STREQ(line, "  STACK 12 ?+0x10\n");
}

__attribute__((noinline)) void park_until(std::atomic<bool>& release) {
    while (!release.load()) usleep(1000);
}

TEST(ThreadDump, EveryOtherThreadIsListedWithItsStack) {
    std::atomic<bool> release{false};
    std::atomic<int> parked{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i)
        threads.emplace_back([&] {
            // Counted before parking, so the dump starts only once both threads are running.
            parked.fetch_add(1);
            park_until(release);
        });
    while (parked.load() < 2) usleep(1000);

    TempFolder folder;
    const int saved = dup(STDERR_FILENO);
    std::FILE* capture = std::fopen((folder / "dump.txt").c_str(), "w");
    // Redirecting the descriptor itself also catches output that bypasses stdio; the saved copy
    // restores it straight after the dump.
    dup2(fileno(capture), STDERR_FILENO);
    dump_all_thread_stacks();
    dup2(saved, STDERR_FILENO);
    close(saved);
    std::fclose(capture);
    release.store(true);
    for (std::thread& t : threads) t.join();

    const std::string dump = read_file(folder / "dump.txt");
    std::regex block("THREAD [0-9]+\n(  STACK [0-9]{2} [^\n]+\n)+");
    const auto count = std::distance(std::sregex_iterator(dump.begin(), dump.end(), block), std::sregex_iterator());
    // A lower bound, because the process may have further threads besides the two parked here.
    EXPECT_GE(count, 2) << dump;
    // The parked threads' stacks pass through this test's own code.
    EXPECT_NE(dump.find("frontend_crash_report_test+0x"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("THREAD " + std::to_string(gettid()) + "\n"), std::string::npos) << "the caller is left out";
}

} // namespace
