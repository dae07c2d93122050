#include "gamemodule/tool_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace gamemodule {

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

}  // namespace

int run_tool_logged(const std::vector<std::string>& arguments, const std::filesystem::path& working_dir,
                    const std::filesystem::path& log_file) {
    if (arguments.empty()) return -1;

    // Close-on-exec, so that tools started in parallel by other threads do not inherit it.
    int log = open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);

    SpawnActions actions;
    if (actions.ok()) {
        actions.check(posix_spawn_file_actions_addopen(actions.get(), 0, "/dev/null", O_RDONLY, 0));
        if (log >= 0) {
            actions.check(posix_spawn_file_actions_adddup2(actions.get(), log, 1));
            actions.check(posix_spawn_file_actions_adddup2(actions.get(), log, 2));
        } else {  // the tool runs all the same; its output is lost
            actions.check(posix_spawn_file_actions_addopen(actions.get(), 1, "/dev/null", O_WRONLY, 0));
            actions.check(posix_spawn_file_actions_adddup2(actions.get(), 1, 2));
        }
        actions.check(posix_spawn_file_actions_addchdir_np(actions.get(), working_dir.c_str()));
    }

    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    pid_t pid = -1;
    int started = actions.ok() ? posix_spawn(&pid, argv[0], actions.get(), nullptr, argv.data(), environ) : -1;
    if (log >= 0) close(log);
    if (started != 0) return -1;

    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

}  // namespace gamemodule
