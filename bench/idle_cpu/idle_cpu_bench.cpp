// Process CPU while the game idles: the runtime's threads run with a renderer that does
// nothing, the synthetic game's main thread waits for each VI message and its idle thread
// sits in pause_self. Prints the CPU time used over 5 s as a share of one core.
#include <time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>
#include <memory>
#include <thread>

#include "frontend/src/startup/headless_renderer.h"
#include "guestos/src/callbacks.h"
#include "guestos/src/process_flags.h"
#include "runtime/src/runtime_start.h"
#include "tests/support/scenario_runner.h"
#include "tests/support/synthetic_game/synthetic_game.h"

namespace {

// CPU seconds of each thread of the process, by thread name.
std::vector<std::pair<std::string, double>> thread_cpu_seconds() {
    std::vector<std::pair<std::string, double>> out;
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
        std::ifstream comm(task.path() / "comm");
        std::string name;
        std::getline(comm, name);
        std::ifstream stat_file(task.path() / "stat");
        std::string stat;
        std::getline(stat_file, stat);
        // Fields after the command's closing parenthesis: state is field 3, utime 14, stime 15.
        std::istringstream fields(stat.substr(stat.rfind(')') + 2));
        std::string field;
        double utime = 0, stime = 0;
        for (int i = 3; i <= 15 && fields >> field; ++i) {
            if (i == 14) utime = std::stod(field);
            if (i == 15) stime = std::stod(field);
        }
        out.emplace_back(name, (utime + stime) / ticks);
    }
    return out;
}

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

} // namespace

int main() {
    guestos::RendererCallbacks renderer;
    renderer.create_render_context = create_headless_renderer_context;
    guestos::set_callbacks({}, renderer, {}, {}, {}, {}, {}, {});

    auto* runner = new test_support::ScenarioRunner(KESTRUNE_SYNTHETIC_GAME);
    if (!runner->loaded()) {
        std::fprintf(stderr, "cannot open the synthetic game module\n");
        return 1;
    }
    guestos::game_started.store(1);
    runtime::init_runtime(runner->rdram().base(), guestos::WindowHandle{});
    runner->boot(synthetic_game::kViMessages);
    std::this_thread::sleep_for(std::chrono::milliseconds(500)); // settle

    const auto threads_start = thread_cpu_seconds();
    const auto wall_start = std::chrono::steady_clock::now();
    const double cpu_start = process_cpu_seconds();
    std::this_thread::sleep_for(std::chrono::seconds(5));
    const double cpu = process_cpu_seconds() - cpu_start;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_start).count();
    const uint32_t vi_messages = runner->rdram().read32(synthetic_game::kViCountWord);

    std::printf("idle_cpu: %.2f s wall, %.3f s process CPU = %.2f%% of one core (aim < 5%%); %u VI messages received\n",
                wall, cpu, 100.0 * cpu / wall, vi_messages);
    std::map<std::string, double> per_thread;
    for (const auto& [name, seconds] : thread_cpu_seconds()) {
        per_thread[name] += seconds;
    }
    for (const auto& [name, seconds] : threads_start) {
        per_thread[name] -= seconds;
    }
    for (const auto& [name, seconds] : per_thread) {
        std::printf("idle_cpu:   %-16s %.2f%% of one core\n", name.c_str(), 100.0 * seconds / wall);
    }
    std::fflush(stdout);
    std::quick_exit(0); // the runtime's threads are never joined, as in the program
}
