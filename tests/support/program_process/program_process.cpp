/*
 * Runs the built program as a child process in a scratch folder and follows it through its log
 * file. copy_program_folder prepares the folder, the constructor spawns the program there, and
 * wait_for_log polls the file for a text. Every way of learning that the child ended goes through
 * reap, which collects it once and keeps the exit code. A pid_ of -1 means that no child is left
 * to wait for or signal.
 */
#include "tests/support/program_process/program_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <iterator>
#include <thread>

extern char** environ;

namespace fs = std::filesystem;

namespace test_support {

// A file that cannot be opened reads as an empty string, so to wait_for_log a missing log is just
// one without the text yet.
std::string read_text_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

fs::path copy_program_folder(const std::string& name) {
    const fs::path from = KESTRUNE_TEST_PROGRAM_DIR;
    // The process id keeps test processes running side by side apart. Within one process, the same
    // name replaces the earlier copy.
    const fs::path to = fs::path(KESTRUNE_TEST_SCRATCH_DIR) / (name + "_" + std::to_string(getpid()));
    fs::remove_all(to);
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(from)) {
        const std::string file = entry.path().filename().string();
        if (file == "kestrune.log" || file == "kestrune.prev.log" || file == "kestrune.ini") continue;
        if (file == "zig-cache" || file == "game_build") continue;
        if (file == "tools") {
            // The zig toolchain is linked, not copied: it finds its library beside its real path.
            fs::create_directories(to / file);
            for (const auto& tool : fs::directory_iterator(entry.path())) {
                if (tool.path().filename() == "zig")
                    fs::create_directory_symlink(tool.path(), to / file / "zig");
                else
                    fs::copy(tool.path(), to / file / tool.path().filename(), fs::copy_options::recursive);
            }
            continue;
        }
        fs::copy(entry.path(), to / file, fs::copy_options::recursive);
    }
    return to;
}

ProgramProcess::ProgramProcess(const fs::path& folder, const std::vector<std::string>& arguments,
                               const std::string& log_name)
    : log_(folder / log_name) {
    const std::string program = (folder / "kestrune").string();
    // The array points into program and the caller's strings, which stay alive until posix_spawn
    // has returned.
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The actions run in the order added: standard error can only join the log once standard
    // output has been opened on it. Sharing one open file keeps the two from overwriting each
    // other.
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    // posix_spawn reports failure by its return value, and pid_ is then not to be relied on, so it
    // is set back to -1.
    if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
}

ProgramProcess::~ProgramProcess() { stop(); }

bool ProgramProcess::wait_for_log(const std::string& text, std::chrono::seconds limit) {
    const auto give_up = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0 && std::chrono::steady_clock::now() < give_up) {
        if (log().find(text) != std::string::npos) return true;
        // The text may have been written between the search above and the program's end, so the
        // log is searched once more.
        if (!running()) return log().find(text) != std::string::npos;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

// Clearing pid_ once the child is collected keeps later calls from waiting for, or signalling, an
// id the system may have given to another process. They get the stored exit code instead.
int ProgramProcess::reap(int options) {
    if (pid_ <= 0) return exit_code_;
    int status = 0;
    const pid_t ended = waitpid(pid_, &status, options);
    if (ended == 0) return -1;  // still running
    pid_ = -1;
    // An exit with 3 gives 3; an end by SIGTERM, signal 15, gives 128 + 15 = 143.
    exit_code_ = ended < 0 ? -1 : WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return exit_code_;
}

// Asking also collects a child that has ended, so the exit code is already stored when wait or
// stop is called later.
bool ProgramProcess::running() {
    if (pid_ <= 0) return false;
    reap(WNOHANG);
    return pid_ > 0;
}

int ProgramProcess::wait() { return reap(0); }

// There is no time limit: a program that ignores SIGTERM blocks this call, and with it the
// destructor.
int ProgramProcess::stop() {
    if (pid_ > 0) kill(pid_, SIGTERM);
    return reap(0);
}

} // namespace test_support
