/*
 * Launches programs through posix_spawn and can collect what they print. Both public functions go
 * through spawn, which builds the argument vector and the descriptor setup; the collecting one
 * adds a pipe, reads it to the end and then waits for the child.
 */
#include "frontend/src/child_process.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

bool spawn(const std::string& program, const std::vector<std::string>& arguments, int output_fd, pid_t& pid,
           std::string& error) {
    // The pointers refer to the caller's strings, which must stay alive until the spawn call
    // returns; the closing null ends the vector.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // File actions run in the order added, so the pipe reaches standard output before every
    // descriptor above standard error is closed. An output_fd of -1 leaves standard output
    // inherited.
    if (output_fd >= 0) posix_spawn_file_actions_adddup2(&actions, output_fd, STDOUT_FILENO);
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, program.c_str(), &actions, nullptr, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) {
        error = program + ": " + std::strerror(rc);
        return false;
    }
    return true;
}

} // namespace

bool start_program(const std::string& program, const std::vector<std::string>& arguments, std::string& error) {
    pid_t pid = 0;
    return spawn(program, arguments, -1, pid, error);
}

std::optional<ChildOutput> run_program_for_output(const std::string& program,
                                                  const std::vector<std::string>& arguments, std::string& error) {
    int pipe_fds[2];
    // O_CLOEXEC keeps the pipe ends out of programs started elsewhere in the process, where a
    // stray write end would hold off end of file.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    pid_t pid = 0;
    // The parent's write end is closed right after this, whether or not the start worked; while it
    // stayed open, the read loop would never see end of file.
    const bool started = spawn(program, arguments, pipe_fds[1], pid, error);
    ::close(pipe_fds[1]);
    if (!started) {
        ::close(pipe_fds[0]);
        return std::nullopt;
    }

    ChildOutput result;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(pipe_fds[0], buffer, sizeof buffer);
        // An interrupted read is retried; any other error ends the loop and keeps the output
        // gathered so far.
        if (n > 0) result.output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(pipe_fds[0]);

    int status = 0;
    // Waiting comes after the pipe is drained, because a child blocked on a full pipe would never
    // exit.
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}
