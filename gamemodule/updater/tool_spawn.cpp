/*
 * Starts outside programs through posix_spawn. One path waits: it opens the log in the parent,
 * describes the child's streams and folder as file actions, spawns, then turns the wait status
 * into one number. The other path only reports whether the spawn worked. Both build their argument
 * array with the same helper.
 */
#include "gamemodule/updater/tool_spawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

extern char** environ;

namespace {

// The pointers refer to the strings in arguments, so that vector must stay alive and unchanged
// until the spawn returns. The closing null pointer marks the end of the array.
std::vector<char*> argument_vector(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    argv.reserve(arguments.size() + 1);
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    return argv;
}

} // namespace

int run_tool_spawned(const std::vector<std::string>& arguments, const std::filesystem::path& working_folder,
                     const std::filesystem::path& log_file) {
    if (arguments.empty()) return -1;
    int log = ::open(log_file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (log < 0) log = ::open("/dev/null", O_WRONLY | O_CLOEXEC);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (log >= 0) {
        // The log descriptor is close-on-exec, but copies made by dup2 are not, so the child keeps
        // only 1 and 2 from it.
        posix_spawn_file_actions_adddup2(&actions, log, 1);
        posix_spawn_file_actions_adddup2(&actions, log, 2);
    }
    std::string folder = working_folder.string();
    if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());

    std::vector<char*> argv = argument_vector(arguments);
    pid_t pid = -1;
    int started = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (log >= 0) ::close(log);
    if (started != 0) return -1;

    int status = 0;
    // A signal handler in this process can interrupt the wait; EINTR therefore means wait again.
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) return 1;
    }
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    // Follows the shell's convention: a tool ended by signal 9 gives 137.
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return 1;
}

bool spawn_program_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> all;
    all.push_back(program.string());
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv = argument_vector(all);
    pid_t pid = -1;
    return posix_spawn(&pid, all[0].c_str(), nullptr, nullptr, argv.data(), environ) == 0;
}
