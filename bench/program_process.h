#pragma once

// Running the program itself from a benchmark, as a user would: started with its log in a
// file, watched through /proc, stopped at the end.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace bench {

inline std::string read_text(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// User plus system CPU seconds from a /proc stat file.
inline double stat_cpu_seconds(const std::filesystem::path& stat_file) {
    const std::string stat = read_text(stat_file);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    // After the command's closing parenthesis: state is field 3, utime 14, stime 15.
    std::istringstream fields(stat.substr(close + 2));
    std::string field;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stod(field);
        if (i == 15) stime = std::stod(field);
    }
    return (utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Starts the program with standard output and error in `log`; 0 when it could not start.
inline pid_t start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                           const std::filesystem::path& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    std::vector<char*> argv, envp;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (const std::string& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    pid_t pid = 0;
    const int error = posix_spawn(&pid, arguments[0].c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    return error == 0 ? pid : 0;
}

inline std::vector<std::string> current_environment() {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) out.emplace_back(*e);
    return out;
}

// A scratch copy of the program folder, as a fresh install: without the log and the settings
// of earlier runs, and without the build kit when the game module is built there already
// (else the copy's first start builds it). False, with the reason on standard error, when a
// file could not be copied.
inline bool copy_program_folder(const std::filesystem::path& from, const std::filesystem::path& to) {
    namespace fs = std::filesystem;
    const bool built = fs::exists(from / "kestrune_game.so") && fs::exists(from / "kestrune_game.ready");
    std::error_code error;
    fs::create_directories(to, error);
    for (const auto& entry : fs::directory_iterator(from, error)) {
        const std::string name = entry.path().filename().string();
        if (name == "kestrune.log" || name == "kestrune.prev.log" || name == "kestrune.ini") continue;
        if (name == "zig-cache" || name == "game_build" || name == "game_build.lock") continue;
        if (built && name == "tools") continue;
        fs::copy(entry.path(), to / name, fs::copy_options::recursive, error);
        if (error) {
            std::fprintf(stderr, "cannot copy %s: %s\n", entry.path().c_str(), error.message().c_str());
            return false;
        }
    }
    return true;
}

// Waits until the log holds the text; false when the program ended or the time ran out.
inline bool wait_for_line(const std::filesystem::path& log, const char* text, pid_t pid,
                          std::chrono::steady_clock::time_point give_up) {
    while (std::chrono::steady_clock::now() < give_up && waitpid(pid, nullptr, WNOHANG) == 0) {
        if (read_text(log).find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

inline void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace bench
