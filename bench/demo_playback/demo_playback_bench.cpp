// Playing the demo ROM as a user would: a scratch copy of the program folder runs the demo
// with --perf (and any options after "--") under the caller's display, e.g.
//
//   xvfb-run -a build/bench/demo_playback_bench --seconds 60 -- --refresh 120
//
// From 10 s after the first PROGRESS line to the end it measures, from the program's event
// trace: presents per second (from the present thread's mean interval), retraces per
// second, the share of retraces whose screen update was skipped, the display lists per second
// (the game at full speed makes one per retrace), the Gfx thread's time in them per retrace
// and the mean GPU time of a frame; from /proc: the resident memory at the end, its growth
// from 10 s on, and the CPU time as a share of one core, the present thread's CPU time per present, and with
// --widescreen the mean time of the display-list rewrite. The last line holds every other
// figure.
//
// first_picture_s is read from the X display, outside the program: the time from the moment
// the program's game window first shows to the first read of it that has a pixel other than
// the black that the present thread clears to. --busy N runs N busy-looping threads beside the
// program for the whole run, as a loaded machine would.
//
// --window runs the game in its window without --background and without the launcher, so that
// the window's events and the in-game menu are there, e.g. with the menu held open from the
// sixth second on:
//
//   xvfb-run -a build/bench/demo_playback_bench --window -- --virtual-pad
//       --pad-press 300:BACK --pad-press 303:START
#include "bench/load_average.h"
#include "bench/program_process.h"
#include "bench/usage.h"
#include "tests/support/program_window/program_window.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr auto kSettle = std::chrono::seconds(10);

struct Row {
    char kind;
    long long micros;
    unsigned long long a, b;
};

std::vector<Row> read_trace(const fs::path& file) {
    std::vector<Row> rows;
    std::istringstream in(bench::read_text(file));
    std::string line;
    std::getline(in, line);   // header
    while (std::getline(in, line)) {
        Row r{};
        if (std::sscanf(line.c_str(), "%c,%lld,%llu,%llu", &r.kind, &r.micros, &r.a, &r.b) == 4) rows.push_back(r);
    }
    return rows;
}

double resident_mib(pid_t pid) {
    std::istringstream status(bench::read_text(fs::path("/proc") / std::to_string(pid) / "status"));
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    }
    return 0;
}

// The CPU seconds of the program's thread with this name; 0 when there is none.
double thread_cpu_seconds(pid_t pid, const std::string& name) {
    const fs::path tasks = fs::path("/proc") / std::to_string(pid) / "task";
    std::error_code error;
    for (const auto& task : fs::directory_iterator(tasks, error)) {
        std::string comm = bench::read_text(task.path() / "comm");
        while (!comm.empty() && comm.back() == '\n') comm.pop_back();
        if (comm == name) return bench::stat_cpu_seconds(task.path() / "stat");
    }
    return 0;
}

// Threads that spin from construction until the object goes.
class BusyThreads {
public:
    explicit BusyThreads(int count) {
        for (int i = 0; i < count; i++) {
            threads.emplace_back([this] {
                volatile unsigned long long spins = 0;
                while (!done.load(std::memory_order_relaxed)) spins = spins + 1;
            });
        }
    }
    ~BusyThreads() {
        done = true;
        for (std::thread& thread : threads) thread.join();
    }
    BusyThreads(const BusyThreads&) = delete;
    BusyThreads& operator=(const BusyThreads&) = delete;

private:
    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
};

// Seconds from the first read of the program's game window to the first read that holds a
// pixel other than black; nothing when the program ended or the time ran out first. The reader
// goes with the function, and with its connection the window's redirection for reading.
std::optional<double> first_picture_seconds(pid_t pid, Clock::time_point give_up) {
    test_support::ProgramWindow window;
    if (!window.displayOpen()) {
        std::fprintf(stderr, "demo_playback: cannot open the X display to read the window\n");
        return std::nullopt;
    }
    std::optional<Clock::time_point> shown;
    while (Clock::now() < give_up && waitpid(pid, nullptr, WNOHANG) == 0) {
        if (const std::optional<test_support::WindowImage> image = window.capture(pid, "KestruneRecomp")) {
            const Clock::time_point now = Clock::now();
            if (!shown) shown = now;
            if (std::any_of(image->pixels.begin(), image->pixels.end(), [](uint32_t rgb) { return rgb != 0; })) {
                return std::chrono::duration<double>(now - *shown).count();
            }
        }
        // A read takes about 8 ms of this process and the X server: the pause keeps the reads
        // from taking much of the time the program starts in.
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return std::nullopt;
}

} // namespace

constexpr const char* kUsage =
    "usage: demo_playback_bench [--seconds N=60] [--window] [--busy N] [--program DIR] [-- PROGRAM_OPTIONS...]   "
    "(under a display: "
    "xvfb-run)\n"
    "Plays the demo ROM from a scratch copy of the program folder (a first start builds the game\n"
    "module) with --perf and the options after \"--\", and measures from 10 s after the first\n"
    "PROGRESS line: presents and retraces per second, skipped updates, GPU time per frame, resident\n"
    "memory and its growth, CPU time; the last line holds every figure.\n"
    "  --window   the game in its window (no --background, no launcher), with its events and menu\n"
    "  --busy N   N busy-looping threads beside the program for the whole run\n"
    "  --program DIR   the program folder to copy (default: this build's), e.g. another build's\n"
    "Also: display lists per second and the Gfx thread's time in them per retrace, and\n"
    "first_picture_s, from the window's first showing to its first pixel that is not black.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    int seconds = 60;
    bool in_window = false;
    int busy = 0;
    fs::path program_folder = KESTRUNE_PROGRAM_DIR;
    std::vector<std::string> extra;
    for (int i = 1; i < argc; i++) {
        const std::string word = argv[i];
        if (word == "--seconds" && i + 1 < argc) {
            seconds = std::max(11, std::atoi(argv[++i]));
        } else if (word == "--window") {
            in_window = true;
        } else if (word == "--busy" && i + 1 < argc) {
            busy = std::max(0, std::atoi(argv[++i]));
        } else if (word == "--program" && i + 1 < argc) {
            program_folder = argv[++i];
        } else if (word == "--") {
            extra.assign(argv + i + 1, argv + argc);
            break;
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }

    std::string pattern = (fs::temp_directory_path() / "kestrune-demo-playback-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) {
        std::fprintf(stderr, "demo_playback: cannot make a temporary folder\n");
        return 1;
    }
    const fs::path folder = pattern;
    const fs::path program = folder / "program";
    if (!bench::copy_program_folder(program_folder, program)) {
        fs::remove_all(folder);
        return 1;
    }
    const fs::path log = folder / "program.log";
    const fs::path trace = folder / "perf.csv";
    const BusyThreads busy_threads(busy);
    std::vector<std::string> arguments = {(program / "kestrune").string(), "--perf", trace.string()};
    // In its window the game starts without the launcher, which a fresh copy would show.
    arguments.insert(arguments.begin() + 1, in_window ? "--no-launcher" : "--background");
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    arguments.push_back((program / "demo.z64").string());
    const pid_t pid = bench::start_program(arguments, bench::current_environment(), log);
    if (pid == 0) {
        std::fprintf(stderr, "demo_playback: cannot start %s\n", arguments[0].c_str());
        fs::remove_all(folder);
        return 1;
    }

    // The first start may build the game module first.
    const std::optional<double> first_picture = first_picture_seconds(pid, Clock::now() + std::chrono::minutes(5));
    if (!bench::wait_for_line(log, "PROGRESS", pid, Clock::now() + std::chrono::minutes(5))) {
        std::fprintf(stderr, "demo_playback: the game did not draw; its log:\n%s\n", bench::read_text(log).c_str());
        bench::stop(pid);
        fs::remove_all(folder);
        return 1;
    }
    std::this_thread::sleep_for(kSettle);
    const fs::path stat_file = fs::path("/proc") / std::to_string(pid) / "stat";
    const double rss_start = resident_mib(pid);
    const double cpu_start = bench::stat_cpu_seconds(stat_file);
    const double present_cpu_start = thread_cpu_seconds(pid, "RO64 Present");
    const auto wall_start = Clock::now();
    std::this_thread::sleep_for(std::chrono::seconds(seconds) - kSettle);
    const double cpu = bench::stat_cpu_seconds(stat_file) - cpu_start;
    const double present_cpu = thread_cpu_seconds(pid, "RO64 Present") - present_cpu_start;
    const double wall = std::chrono::duration<double>(Clock::now() - wall_start).count();
    const double rss_end = resident_mib(pid);
    // The trace is flushed every 60 retraces: wait for the last second's rows.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    bench::stop(pid);

    // The trace's own clock: the measured window ends at its last retrace.
    const std::vector<Row> rows = read_trace(trace);
    long long end = 0;
    for (const Row& r : rows) {
        if (r.kind == 'S') end = std::max(end, r.micros);
    }
    const long long begin = end - static_cast<long long>(wall * 1e6);
    double retraces = 0, skips = 0, present_interval = 0, presents_rows = 0, gpu = 0, gpu_rows = 0;
    double rewrite = 0, rewrite_rows = 0;
    // Display lists: the ones whose processing ended in the window, and the Gfx thread's time in
    // them (from the row that starts one to the row that ends it).
    double display_lists = 0, display_list_micros = 0;
    std::map<unsigned long long, long long> list_starts;
    for (const Row& r : rows) {
        if (r.kind == 'D') list_starts[r.a] = r.micros;
        if (r.micros < begin || r.micros > end) continue;
        if (r.kind == 'd') {
            display_lists++;
            if (const auto started = list_starts.find(r.a); started != list_starts.end()) {
                display_list_micros += static_cast<double>(r.micros - started->second);
            }
        }
        if (r.kind == 'S') retraces++;
        if (r.kind == 'k') skips++;
        if (r.kind == 'r' && r.a > 0) {
            present_interval += static_cast<double>(r.a);
            presents_rows++;
        }
        if (r.kind == 'R') {
            gpu += static_cast<double>(r.a);
            gpu_rows++;
        }
        if (r.kind == 'w') {
            rewrite += static_cast<double>(r.a);
            rewrite_rows++;
        }
    }
    const double window = (end - begin) / 1e6;
    const double presents_per_s = presents_rows > 0 ? 1e6 / (present_interval / presents_rows) : 0;
    const double vis_per_s = window > 0 ? retraces / window : 0;
    const double skips_pct = retraces > 0 ? 100.0 * skips / retraces : 0;
    const double gpu_ms = gpu_rows > 0 ? gpu / gpu_rows / 1000.0 : 0;
    const double display_lists_per_s = window > 0 ? display_lists / window : 0;
    const double send_dl_ms_per_retrace = retraces > 0 ? display_list_micros / retraces / 1000.0 : 0;
    const double cpu_pct = 100.0 * cpu / wall;
    const double presents = presents_per_s * wall;
    const double present_cpu_ms = presents > 0 ? 1000.0 * present_cpu / presents : 0;

    bench::printLoadAverage();
    std::printf("demo_playback_presents_per_s %.1f\n", presents_per_s);
    std::printf("demo_playback_vis_per_s %.1f\n", vis_per_s);
    std::printf("demo_playback_skips_pct %.2f\n", skips_pct);
    std::printf("demo_playback_display_lists_per_s %.1f\n", display_lists_per_s);
    std::printf("demo_playback_send_dl_ms_per_retrace %.2f\n", send_dl_ms_per_retrace);
    std::printf("demo_playback_gpu_ms %.2f\n", gpu_ms);
    std::printf("demo_playback_rss_mb %.1f\n", rss_end);
    std::printf("demo_playback_rss_growth_mb %.2f\n", rss_end - rss_start);
    std::printf("demo_playback_cpu_pct %.1f\n", cpu_pct);
    // With --widescreen: the mean time of the display-list rewrite.
    if (rewrite_rows > 0) std::printf("demo_playback_widescreen_rewrite_ms %.3f\n", rewrite / rewrite_rows / 1000.0);
    std::printf("demo_playback_present_cpu_ms %.3f\n", present_cpu_ms);
    // -1 when no picture was read from the window.
    const double first_picture_s = first_picture.value_or(-1.0);
    std::printf("demo_playback_first_picture_s %.3f\n", first_picture_s);
    double load = -1.0;
    getloadavg(&load, 1);
    std::printf("presents_per_s=%.1f vis_per_s=%.1f skips_pct=%.2f display_lists_per_s=%.1f "
                "send_dl_ms_per_retrace=%.2f gpu_ms=%.2f rss_mb=%.1f rss_growth_mb=%.2f cpu_pct=%.1f "
                "present_cpu_ms=%.3f first_picture_s=%.3f busy=%d load_average=%.1f\n",
                presents_per_s, vis_per_s, skips_pct, display_lists_per_s, send_dl_ms_per_retrace, gpu_ms, rss_end,
                rss_end - rss_start, cpu_pct, present_cpu_ms, first_picture_s, busy, load);
    fs::remove_all(folder);
    return 0;
}
