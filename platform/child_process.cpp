#include "platform/child_process.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

class SpawnActions {
public:
    SpawnActions() { ok_ = posix_spawn_file_actions_init(&actions_) == 0; }
    ~SpawnActions() {
        if (ok_) posix_spawn_file_actions_destroy(&actions_);
    }
    SpawnActions(const SpawnActions&) = delete;
    SpawnActions& operator=(const SpawnActions&) = delete;
    bool ok() const { return ok_; }
    posix_spawn_file_actions_t* get() { return &actions_; }
    void check(int result) { ok_ = ok_ && result == 0; }

private:
    posix_spawn_file_actions_t actions_;
    bool ok_ = false;
};

std::vector<char*> argument_vector(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 2);
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

// The current environment with the extra "NAME=value" entries in place of same-named ones.
// The pointers stay valid as long as the extra list and the environment are unchanged.
std::vector<char*> environment_with(const std::vector<std::string>& extra) {
    std::vector<char*> envp;
    for (char** entry = environ; entry && *entry; ++entry) {
        const std::string_view text(*entry);
        const std::string_view name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& e : extra)
            if (e.size() > name.size() && e.compare(0, name.size(), name) == 0 && e[name.size()] == '=') replaced = true;
        if (!replaced) envp.push_back(*entry);
    }
    for (const std::string& e : extra) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    return envp;
}

// Waits for the child; its exit code, 128 + the signal that ended it, or `other`.
int wait_for(pid_t pid, int other) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return other;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return other;
}

bool spawn(const std::string& program, const std::vector<std::string>& arguments, int output_fd, pid_t& pid,
           std::string& error) {
    std::vector<char*> argv = argument_vector(program, arguments);
    SpawnActions actions;
    if (output_fd >= 0) actions.check(posix_spawn_file_actions_adddup2(actions.get(), output_fd, STDOUT_FILENO));
    actions.check(posix_spawn_file_actions_addclosefrom_np(actions.get(), STDERR_FILENO + 1));
    if (!actions.ok()) {
        error = program + ": cannot prepare the child process";
        return false;
    }
    const bool search = program.find('/') == std::string::npos;
    const int rc = search ? posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ)
                          : posix_spawn(&pid, program.c_str(), actions.get(), nullptr, argv.data(), environ);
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
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        error = std::string("pipe: ") + std::strerror(errno);
        return std::nullopt;
    }
    pid_t pid = 0;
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
        if (n > 0) result.output.append(buffer, size_t(n));
        else if (n == 0 || errno != EINTR) break;
    }
    ::close(pipe_fds[0]);

    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

int run_program_logged(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir,
                       const std::filesystem::path& log_file) {
    return run_program_logged_with_environment(arguments, working_dir, log_file, {});
}

int run_program_logged_with_environment(const std::vector<std::string>& arguments,
                                        const std::filesystem::path& working_dir,
                                        const std::filesystem::path& log_file,
                                        const std::vector<std::string>& extra_environment) {
    if (arguments.empty()) return -1;
    std::vector<char*> envp = environment_with(extra_environment);

    // Close-on-exec, so that programs started in parallel by other threads do not inherit it.
    const int log = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    SpawnActions actions;
    actions.check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
    if (log >= 0) {
        actions.check(posix_spawn_file_actions_adddup2(actions.get(), log, 1));
        actions.check(posix_spawn_file_actions_adddup2(actions.get(), log, 2));
    } else {
        actions.check(posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0));
        actions.check(posix_spawn_file_actions_adddup2(actions.get(), 1, 2));
    }
    if (!working_dir.empty()) actions.check(posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str()));

    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    std::vector<char*> argv = argument_vector(arguments[0], rest);
    pid_t pid = -1;
    const int started = actions.ok() ? posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), envp.data()) : -1;
    if (log >= 0) ::close(log);
    if (started != 0) return -1;
    return wait_for(pid, 1);
}

} // namespace platform
