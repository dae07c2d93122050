/*
 * Checks where log output goes and how a new run takes over the log file. The first tests cover
 * the choice of target and the descriptor check that tells a caller's redirection from a discarded
 * stream. The rotation tests pass a temporary stream to rotate_log_into, write to that same stream
 * afterwards, and read the files back to see where the text landed. Each works in its own
 * TempFolder, so no log carries over between tests.
 */
#include "frontend/src/log/log_output.h"

#include "tests/frontend/temp_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

TEST(LogTarget, Rules) {
    struct Case {
        bool console, yarrowgate, redirected;
        LogTarget expected;
    } cases[] = {
        {true, false, false, LogTarget::terminal},
        {true, true, true, LogTarget::terminal},
        {false, false, true, LogTarget::caller},     // the caller's file or pipe is kept
        {false, true, true, LogTarget::log_file},    // the outside launcher always gets the log file
        {false, false, false, LogTarget::log_file},
        {false, true, false, LogTarget::log_file},
    };
    // A console wins over both other flags. Without one, redirected output stays with the caller
    // only if yarrowgate is false. A failure prints the three flags as digits, such as 011.
    for (const Case& c : cases)
        EXPECT_EQ(choose_log_target(c.console, c.yarrowgate, c.redirected), c.expected)
            << c.console << c.yarrowgate << c.redirected;
}

TEST(LogTarget, FilesAndPipesCountAsRedirected) {
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    EXPECT_TRUE(descriptor_is_file_or_pipe(fds[1]));
    close(fds[0]);
    close(fds[1]);

    // A socket is neither a regular file nor a pipe, but a caller may collect output through one,
    // so it has to count too.
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    EXPECT_TRUE(descriptor_is_file_or_pipe(fds[1]));
    close(fds[0]);
    close(fds[1]);

    TempFolder folder;
    write_file(folder / "f", "x");
    const int file = open((folder / "f").c_str(), O_RDONLY);
    EXPECT_TRUE(descriptor_is_file_or_pipe(file));
    close(file);

    // /dev/null is a character device: output sent there is discarded, so it must not pass for a
    // caller's file.
    const int null = open("/dev/null", O_WRONLY);
    EXPECT_FALSE(descriptor_is_file_or_pipe(null));
    close(null);
    EXPECT_FALSE(descriptor_is_file_or_pipe(-1));
}

TEST(LogRotation, FirstRunCreatesTheLogWithoutNotice) {
    TempFolder folder;
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(rotate_log_into(stream, folder.path));
    std::fputs("line\n", stream);   // unbuffered: on disk at once
    EXPECT_EQ(read_file(folder / "kestrune.log"), "line\n");
    EXPECT_FALSE(std::filesystem::exists(folder / "kestrune.prev.log"));
    std::fclose(stream);
}

TEST(LogRotation, PreviousLogIsKept) {
    TempFolder folder;
    write_file(folder / "kestrune.log", "old run\n");
    write_file(folder / "kestrune.prev.log", "older run\n");
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(rotate_log_into(stream, folder.path));
    std::fputs("new run\n", stream);
    // Only one earlier run is kept: "older run" is overwritten, not shifted to a further name.
    EXPECT_EQ(read_file(folder / "kestrune.prev.log"), "old run\n");
    EXPECT_EQ(read_file(folder / "kestrune.log"), "new run\n");
    std::fclose(stream);
}

TEST(LogRotation, LogThatCannotBeMovedIsAppendedTo) {
    TempFolder folder;
    write_file(folder / "kestrune.log", "old run\n");
    // A folder with content where the previous log would go: the move fails.
    std::filesystem::create_directory(folder / "kestrune.prev.log");
    write_file(folder / "kestrune.prev.log" / "x", "x");
    std::FILE* stream = std::tmpfile();
    ASSERT_TRUE(rotate_log_into(stream, folder.path));
    std::fputs("new run\n", stream);
    EXPECT_EQ(read_file(folder / "kestrune.log"),
              "old run\n\nLOG: previous log could not be rotated; appending this run.\nnew run\n");
    std::fclose(stream);
}

// No log file can be had: the stream keeps writing where it wrote before, and a named
// pipe or a folder of the log's name neither holds the program nor takes the stream.
TEST(LogRotation, ALogThatCannotBeOpenedLeavesTheStreamAsItWas) {
    TempFolder folder;
    // The non-empty kestrune.prev.log blocks the move in both folders, so the pipe or folder still
    // holds the log's name when the log is opened.
    std::filesystem::create_directories(folder / "pipe" / "kestrune.prev.log" / "x");
    ASSERT_EQ(::mkfifo((folder / "pipe" / "kestrune.log").c_str(), 0644), 0);
    std::filesystem::create_directories(folder / "folder" / "kestrune.prev.log" / "x");
    std::filesystem::create_directories(folder / "folder" / "kestrune.log" / "x");
    // "missing" is never created, which gives the "No such file or directory" reason.
    for (const char* name : {"missing", "pipe", "folder"}) {
        SCOPED_TRACE(name);
        // Opening a pipe for writing can block until a reader appears, so this runs in a child
        // process that the alarm can kill. The child copies the stream to stderr, the only output
        // EXPECT_EXIT matches, and exits with 0 only if rotation returned false.
        EXPECT_EXIT(
            {
                alarm(10);   // an open that waits ends the child
                std::FILE* stream = std::tmpfile();
                const bool rotated = rotate_log_into(stream, folder / name);
                std::fputs("still here\n", stream);
                std::fflush(stream);
                std::rewind(stream);
                char line[200] = {};
                std::string all;
                while (std::fgets(line, sizeof line, stream)) all += line;
                std::fputs(all.c_str(), stderr);
                _exit(rotated ? 1 : 0);
            },
            testing::ExitedWithCode(0),
            std::string("LOG .*/") + name + "/kestrune.log cannot be written \\((No such file or directory|not a regular "
                                           "file)\\): the log stays where it was\nstill here\n$");
    }
    EXPECT_TRUE(std::filesystem::is_fifo(folder / "pipe" / "kestrune.log"));
}

} // namespace
