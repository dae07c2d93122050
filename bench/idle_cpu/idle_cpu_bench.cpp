// CPU of the program while it plays the demo ROM: starts the program itself, as a user
// would (--background, with a fresh data folder), waits until the game makes sound, lets
// it settle, and measures the process's CPU time over 10 s as a share of one core, with
// the share of each thread. The first run after a build also builds the game module,
// which takes a minute.
//
// Without a display the program's window and sound use SDL's dummy drivers, as the
// README's run command does.
#include "bench/program_process.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Long enough that the kernel's 10 ms CPU-time ticks make a small error.
constexpr auto kMeasured = std::chrono::seconds(10);

// The line the program writes once the game runs and queues its first sound.
constexpr const char* kGameRunningLine = "AUDIO first buffer";

// CPU seconds of each thread of the process, by thread name.
std::map<std::string, double> thread_cpu_seconds(pid_t pid) {
    std::map<std::string, double> out;
    std::error_code error;
    for (const auto& task : fs::directory_iterator(fs::path("/proc") / std::to_string(pid) / "task", error)) {
        std::string name = bench::read_text(task.path() / "comm");
        while (!name.empty() && name.back() == '\n') name.pop_back();
        out[name] += bench::stat_cpu_seconds(task.path() / "stat");
    }
    return out;
}

// The caller's environment with the data folder and, where the machine has none, SDL's
// dummy window and sound drivers.
std::vector<std::string> program_environment(const fs::path& data_home) {
    std::vector<std::string> out;
    for (const std::string& e : bench::current_environment()) {
        if (e.rfind("XDG_DATA_HOME=", 0) != 0) out.push_back(e);
    }
    out.push_back("XDG_DATA_HOME=" + data_home.string());
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr &&
        std::getenv("SDL_VIDEODRIVER") == nullptr)
        out.emplace_back("SDL_VIDEODRIVER=dummy");
    if (!fs::exists("/dev/snd") && std::getenv("SDL_AUDIODRIVER") == nullptr) out.emplace_back("SDL_AUDIODRIVER=dummy");
    return out;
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
    const pid_t pid = bench::start_program({KESTRUNE_PROGRAM, "--background", "--console", KESTRUNE_DEMO_ROM_FILE},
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
        running = bench::read_text(log).find(kGameRunningLine) != std::string::npos;
    }
    if (!running) {
        std::fprintf(stderr, "idle_cpu: the game did not start; its log:\n%s\n", bench::read_text(log).c_str());
        bench::stop(pid);
        fs::remove_all(folder);
        return 1;
    }
    std::this_thread::sleep_for(std::chrono::seconds(2)); // settle

    const fs::path stat_file = fs::path("/proc") / std::to_string(pid) / "stat";
    const auto threads_start = thread_cpu_seconds(pid);
    const double cpu_start = bench::stat_cpu_seconds(stat_file);
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(kMeasured);
    const double cpu = bench::stat_cpu_seconds(stat_file) - cpu_start;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    auto per_thread = thread_cpu_seconds(pid);
    bench::stop(pid);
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
