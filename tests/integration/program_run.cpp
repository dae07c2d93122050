#include "tests/integration/program_run.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;

bool near_color(uint32_t rgb, int r, int g, int b, int tolerance) {
    return std::abs(channel(rgb, 16) - r) <= tolerance && std::abs(channel(rgb, 8) - g) <= tolerance &&
           std::abs(channel(rgb, 0) - b) <= tolerance;
}

namespace {

pid_t spawn(const fs::path& folder, const std::vector<std::string>& arguments, const fs::path& log) {
    std::vector<std::string> words = {(folder / "kestrune").string()};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = 0;
    const bool started = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    return started ? pid : -1;
}

} // namespace

ProgramFolder::ProgramFolder(const std::string& tag, const std::string& settings)
    : path_(fs::temp_directory_path() / ("kestrune_" + tag + "_" + std::to_string(getpid()))) {
    fs::remove_all(path_);
    fs::create_directories(path_);
    for (const auto& entry : fs::directory_iterator(KESTRUNE_PROGRAM_DIR)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("kestrune.", 0) == 0 && name != "kestrune.exports") continue;
        fs::copy(entry.path(), path_ / name, fs::copy_options::recursive);
    }
    if (!settings.empty()) std::ofstream(path_ / "kestrune.ini", std::ios::binary) << settings;
}

ProgramFolder::~ProgramFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

bool ProgramFolder::prepare() const {
    const pid_t pid = spawn(path_, {"--prepare", "demo.z64"}, path_ / "prepare.log");
    int status = 0;
    return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ProgramRun::ProgramRun(const ProgramFolder& folder, const std::vector<std::string>& arguments)
    : log_(folder.path() / "run.log"), pid_(spawn(folder.path(), arguments, log_)) {}

ProgramRun::~ProgramRun() {
    if (pid_ > 0 && !ended_) {
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
}

bool ProgramRun::running() {
    if (pid_ <= 0 || ended_) return false;
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) ended_ = true;
    return !ended_;
}

std::string ProgramRun::log() const {
    std::ifstream in(log_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

} // namespace program_test
