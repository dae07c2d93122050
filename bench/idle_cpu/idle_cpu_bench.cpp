// CPU of the program while it plays the demo ROM: starts the program itself, as a user
// would (--background, with a fresh data folder), waits until the game makes sound, lets
// it settle, and measures the process's CPU time over 10 s as a share of one core, with
// the share of each thread. The first run after a build also builds the game module,
// which takes a minute.
//
// Without a display the program's window and sound use SDL's dummy drivers, as the
// README's run command does.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough that the kernel's 10 ms CPU-time ticks make a small error.
constexpr auto kMeasured = std::chrono::seconds(10);

// The line the program writes once the game runs and queues its first sound.
constexpr const char* kGameRunningLine = "AUDIO first buffer";

std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// User plus system CPU seconds from a /proc stat file.
double stat_cpu_seconds(const fs::path& stat_file) {
    const std::string stat = read_text(stat_file);
    const size_t close = stat.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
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

// CPU seconds of each thread of the process, by thread name.
std::map<std::string, double> thread_cpu_seconds(pid_t pid) {
    std::map<std::string, double> out;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::string name = read_text(task.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        out[name] += stat_cpu_seconds(task.path() / "stat");
    }
    return out;
}

// Starts the program with its log in `log`; 0 when it could not start.
pid_t start_program(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
                    const fs::path& log) {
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

// The caller's environment with the data folder and, where the machine has none, SDL's
// dummy window and sound drivers.
std::vector<std::string> program_environment(const fs::path& data_home) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        if (std::string(*e).rfind("XDG_DATA_HOME=", 0) != 0) out.emplace_back(*e);
    }
    out.push_back("XDG_DATA_HOME=" + data_home.string());
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("SDL_VIDEODRIVER") == nullptr)
        out.emplace_back("SDL_VIDEODRIVER=dummy");
    if (!fs::exists("/dev/snd") && std::getenv("SDL_AUDIODRIVER") == nullptr) out.emplace_back("SDL_AUDIODRIVER=dummy");
    return out;
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 500; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace

int main() {
    std::string pattern = (fs::temp_directory_path() / "kestrune-idle-cpu-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "idle_cpu: cannot make a temporary folder\n");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path log = folder / "program.log";
    const pid_t pid = start_program({KESTRUNE_PROGRAM, "--background", "--console", KESTRUNE_DEMO_ROM_FILE},
                                    program_environment(folder), log);
    if (pid == 0) {
        std::fprintf(stderr, "idle_cpu: cannot start %s\n", KESTRUNE_PROGRAM);
        return 1;
    }

    // The first start may build the game module first.
    const auto give_up = Clock::now() + std::chrono::minutes(5);
    bool running = false;
    while (!running && Clock::now() < give_up && waitpid(pid, nullptr, WNOHANG) == 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        running = read_text(log).find(kGameRunningLine) != std::string::npos;
    }
    if (!running) {
        std::fprintf(stderr, "idle_cpu: the game did not start; its log:\n%s\n", read_text(log).c_str());
        stop(pid);
        fs::remove_all(folder);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // settle

    const fs::path stat_file = fs::path("/proc") / std::to_string(pid) / "stat";
    const auto threads_start = thread_cpu_seconds(pid);
    const double cpu_start = stat_cpu_seconds(stat_file);
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(kMeasured);
    const double cpu = stat_cpu_seconds(stat_file) - cpu_start;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    auto per_thread = thread_cpu_seconds(pid);
    stop(pid);
    fs::remove_all(folder);

    std::printf("idle_cpu_percent_of_one_core %.2f\n", 100.0 * cpu / wall);
    for (const auto& [name, seconds] : threads_start) {
        per_thread[name] -= seconds;
    }
    for (const auto& [name, seconds] : per_thread) {
        std::printf("idle_cpu_thread_percent[%s] %.2f\n", name.c_str(), 100.0 * seconds / wall);
    }
    return 0;
}
