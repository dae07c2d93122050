// CPU of the program while it is idle, as a share of one core, with the share of each thread
// that used any: in the launcher, open on its home screen with nothing pressed, and in the
// game, paused in the in-game menu (opened by a virtual pad's BACK and START together). The
// program runs as a user starts it, from a scratch copy of the program folder; when the game
// module is not built in the program folder, the copy's first start builds it (about a minute).
//
// The launcher and the in-game menu need a window: run under a display (xvfb-run), with
// VK_LOADER_DRIVERS_SELECT='*lvp*' on a machine without a GPU.
#include "bench/load_average.h"
#include "bench/program_process.h"
#include "bench/usage.h"

#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr const char* kUsage =
    "usage: idle_cpu_bench [SECONDS=10]   (under a display: xvfb-run; VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "CPU of the idle program over SECONDS, as a share of one core and by thread: in the launcher on its\n"
    "home screen, and in the game paused in the in-game menu. From a scratch copy of the program folder;\n"
    "without a built game module its first start there builds one (about a minute).\n";

// The launcher's tile glow pulses for a few seconds after the last input, then rests.
constexpr auto kLauncherSettle = std::chrono::seconds(6);
// The menu's first frames build its fonts and pipelines.
constexpr auto kMenuSettle = std::chrono::seconds(3);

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

// The caller's environment, without message boxes, and with SDL's dummy sound where the
// machine has no sound device.
std::vector<std::string> program_environment() {
    std::vector<std::string> out = bench::current_environment();
    // A message box would wait for a click that never comes.
    out.emplace_back("KESTRUNE_NO_MESSAGE_BOXES=1");
    if (!fs::exists("/dev/snd") && std::getenv("SDL_AUDIODRIVER") == nullptr) out.emplace_back("SDL_AUDIODRIVER=dummy");
    return out;
}

struct IdleFigures {
    double percent = 0;
    std::map<std::string, double> thread_percent;
};

// Starts the program in the folder, waits for the line that says it is idle, lets it settle,
// measures, and stops it. False (with the log on standard error) when the line never came.
bool measure_idle(const fs::path& folder, const std::vector<std::string>& options, const char* idle_line,
                  Clock::duration settle, std::chrono::seconds measured, IdleFigures& figures) {
    std::vector<std::string> arguments{(folder / "kestrune").string()};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const fs::path log = folder / (std::string("idle_") + std::to_string(options.size()) + ".log");
    const pid_t pid = bench::start_program(arguments, program_environment(), log);
    if (pid == 0) {
        std::fprintf(stderr, "idle_cpu_bench: cannot start %s\n", arguments[0].c_str());
        return false;
    }
    // A first start builds the game module before the game runs.
    if (!bench::wait_for_line(log, idle_line, pid, Clock::now() + std::chrono::minutes(10))) {
        std::fprintf(stderr, "idle_cpu_bench: no \"%s\" line; the program's log:\n%s\n", idle_line,
                     bench::read_text(log).c_str());
        bench::stop(pid);
        return false;
    }
    std::this_thread::sleep_for(settle);

    const fs::path stat_file = fs::path("/proc") / std::to_string(pid) / "stat";
    const auto threads_start = thread_cpu_seconds(pid);
    const double cpu_start = bench::stat_cpu_seconds(stat_file);
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(measured);
    const double cpu = bench::stat_cpu_seconds(stat_file) - cpu_start;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    const auto threads_end = thread_cpu_seconds(pid);
    bench::stop(pid);

    figures.percent = 100.0 * cpu / wall;
    for (const auto& [name, seconds] : threads_end) {
        const auto start = threads_start.find(name);
        const double used = seconds - (start == threads_start.end() ? 0.0 : start->second);
        if (used > 0) figures.thread_percent[name] = 100.0 * used / wall;
    }
    return true;
}

void print(const char* place, const IdleFigures& figures) {
    std::printf("idle_cpu_%s_percent_of_one_core %.2f\n", place, figures.percent);
    for (const auto& [name, percent] : figures.thread_percent)
        std::printf("idle_cpu_%s_thread_percent[%s] %.2f\n", place, name.c_str(), percent);
}

} // namespace

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const std::chrono::seconds measured(argc > 1 ? std::max(1, std::atoi(argv[1])) : 10);
    if (std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "idle_cpu_bench: the launcher and the in-game menu need a display (run under xvfb-run)\n");
        return 1;
    }
    std::string pattern = (fs::temp_directory_path() / "kestrune-idle-cpu-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "idle_cpu_bench: cannot make a temporary folder\n");
        return 1;
    }
    const fs::path scratch = pattern;
    const fs::path folder = scratch / "program";
    if (!bench::copy_program_folder(KESTRUNE_PROGRAM_DIR, folder)) {
        fs::remove_all(scratch);
        return 1;
    }
    // The launcher's update check would reach beyond this machine.
    std::ofstream(folder / "kestrune.ini") << "update_check=0\n";

    IdleFigures launcher, menu;
    const bool ok =
        measure_idle(folder, {}, "LAUNCHER open", kLauncherSettle, measured, launcher) &&
        measure_idle(folder,
                     {"--no-launcher", "--virtual-pad", "--pad-press", "300:BACK", "--pad-press", "303:START",
                      (folder / "demo.z64").string()},
                     "MENU game paused", kMenuSettle, measured, menu);
    fs::remove_all(scratch);
    if (!ok) return 1;
    bench::printLoadAverage();
    print("launcher", launcher);
    print("menu_paused", menu);
    return 0;
}
