#include "platform/child_process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string_view>
#include <fcntl.h>
#include <spawn.h>
#include <sys/prctl.h>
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

// The process groups of the logged tools that are running. A fixed table of atomics, so that
// a signal handler can read it.
constexpr size_t kMaxRunningTools = 256;
std::atomic<pid_t> running_tools[kMaxRunningTools];

void end_tools_in_table() {
    for (std::atomic<pid_t>& slot : running_tools) {
        const pid_t group = slot.load();
        if (group > 0) ::kill(-group, SIGKILL);
    }
}

class RunningTool {
public:
    explicit RunningTool(pid_t group) {
        for (std::atomic<pid_t>& s : running_tools) {
            pid_t empty = 0;
            if (s.compare_exchange_strong(empty, group)) {
                slot_ = &s;
                return;
            }
        }
    }
    ~RunningTool() {
        if (slot_) slot_->store(0);
    }
    RunningTool(const RunningTool&) = delete;
    RunningTool& operator=(const RunningTool&) = delete;

private:
    std::atomic<pid_t>* slot_ = nullptr;
};

void stop_signal_handler(int signal) {
    end_tools_in_table();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

// When the program stops while tools run (it exits, or a stop signal that it does not handle
// itself ends it), the tools and their own children end too instead of running on unseen.
void watch_program_stop() {
    static std::once_flag once;
    std::call_once(once, [] {
        std::atexit(end_tools_in_table);
        for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
            struct sigaction current {};
            if (::sigaction(signal, nullptr, &current) != 0 || current.sa_handler != SIG_DFL) continue;
            struct sigaction action {};
            action.sa_handler = stop_signal_handler;
            sigemptyset(&action.sa_mask);
            ::sigaction(signal, &action, nullptr);
        }
    });
}

} // namespace

void end_running_tools() { end_tools_in_table(); }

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
    watch_program_stop();
    std::vector<char*> envp = environment_with(extra_environment);
    std::vector<std::string> rest(arguments.begin() + 1, arguments.end());
    std::vector<char*> argv = argument_vector(arguments[0], rest);
    const std::string folder = working_dir.string();

    // Close-on-exec, so that programs started in parallel by other threads do not inherit it.
    const int log = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    // The child reports a failed start (its errno) on this pipe; a successful exec closes it.
    int status_pipe[2];
    if (::pipe2(status_pipe, O_CLOEXEC) != 0) {
        if (log >= 0) ::close(log);
        return -1;
    }
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) {
        // Only async-signal-safe calls until exec. A process group of its own, so that the
        // tool and every process it starts can be ended together; and the tool ends with
        // this thread even when the program is killed outright.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        int error = 0;
        if (::getppid() != parent) ::_exit(127);
        const int null_in = ::open("/dev/null", O_RDONLY);
        const int out = log >= 0 ? log : ::open("/dev/null", O_WRONLY);
        if (null_in < 0 || out < 0 || ::dup2(null_in, 0) < 0 || ::dup2(out, 1) < 0 || ::dup2(out, 2) < 0 ||
            (!folder.empty() && ::chdir(folder.c_str()) != 0)) {
            error = errno;
        } else {
            ::execve(argv[0], argv.data(), envp.data());
            error = errno;
        }
        [[maybe_unused]] const ssize_t written = ::write(status_pipe[1], &error, sizeof error);
        ::_exit(127);
    }
    ::close(status_pipe[1]);
    if (log >= 0) ::close(log);
    if (pid > 0) ::setpgid(pid, pid);  // also here, so that the group exists before it is listed
    if (pid < 0) {
        ::close(status_pipe[0]);
        return -1;
    }
    RunningTool listed(pid);
    int error = 0;
    ssize_t n;
    while ((n = ::read(status_pipe[0], &error, sizeof error)) < 0 && errno == EINTR) {}
    ::close(status_pipe[0]);
    const int code = wait_for(pid, 1);
    return n > 0 ? -1 : code;
}

} // namespace platform
