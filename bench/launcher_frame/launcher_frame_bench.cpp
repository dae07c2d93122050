// CPU time of one launcher frame on SDL's software renderer (home screen and GRAPHICS
// page), and the CPU the launcher uses while it stays open and idle at its frame cap.
// Run under a display (xvfb-run). Usage: launcher_frame_bench [WIDTH HEIGHT [IDLE_SECONDS]]
#include "bench/load_average.h"
#include "bench/usage.h"
#include "frontend/src/launcher/launcher.h"
#include "frontend/src/launcher/launcher_services.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

namespace {

double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

double wall_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + ts.tv_nsec / 1e9;
}

void frame_figures(const char* name, LauncherRun& run, int frames) {
    for (int i = 0; i < 10; ++i) launcher_pass_uncapped(run);   // warm-up: fonts, textures
    std::vector<double> cpu_ms;
    for (int i = 0; i < frames; ++i) {
        const double start = process_cpu_seconds();
        launcher_pass_uncapped(run);
        cpu_ms.push_back((process_cpu_seconds() - start) * 1000.0);
    }
    std::sort(cpu_ms.begin(), cpu_ms.end());
    double sum = 0;
    for (double ms : cpu_ms) sum += ms;
    std::printf("%-10s frame CPU: mean %.2f ms, median %.2f ms, p95 %.2f ms (%d frames)\n", name, sum / frames,
                cpu_ms[frames / 2], cpu_ms[frames * 95 / 100], frames);
}

} // namespace

constexpr const char* kUsage =
    "usage: launcher_frame_bench [WIDTH HEIGHT [IDLE_SECONDS]]   (under a display: xvfb-run)\n"
    "CPU time of one launcher frame (home screen and GRAPHICS page) and the CPU of the idle launcher\n"
    "at its frame cap.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const int width = argc >= 3 ? std::atoi(argv[1]) : 1536;
    const int height = argc >= 3 ? std::atoi(argv[2]) : 864;
    const double idle_seconds = argc >= 4 ? std::atof(argv[3]) : 5.0;
    // The launcher saves its settings when it closes: into a scratch data folder.
    char scratch[] = "/tmp/kestrune-launcher-bench-XXXXXX";
    if (mkdtemp(scratch)) setenv("YARROWGATE_DATA", scratch, 1);
    if (!std::getenv("SDL_RENDER_DRIVER")) SDL_SetHint(SDL_HINT_RENDER_DRIVER, "software");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    LauncherServices services = default_launcher_services();
    services.font_file = KESTRUNE_UI_FONT_FILE;
    set_launcher_services(services);

    Settings settings;
    LauncherOptions options;
    options.width = width;
    options.height = height;
    options.start_update_check = false;
    options.read_script = false;
    LauncherRunPtr run = open_launcher(settings, options);
    if (!run) {
        std::fprintf(stderr, "no launcher window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_RendererInfo info{};
    SDL_GetRendererInfo(launcher_renderer(*run), &info);
    std::printf("renderer %s, window %dx%d\n", info.name, width, height);
    bench::printLoadAverage();

    frame_figures("home", *run, 200);
    launcher_ui_state(*run).page = PageGraphics;
    frame_figures("graphics", *run, 200);
    launcher_ui_state(*run).page = PageHome;

    // Right after the last input the selected tile's glow pulses; a few seconds later it
    // rests and nothing is drawn until the next input.
    const auto idle_figure = [&](const char* name, double seconds) {
        const double cpu_start = process_cpu_seconds(), wall_start = wall_seconds();
        while (wall_seconds() - wall_start < seconds) launcher_pass(*run);
        const double wall = wall_seconds() - wall_start, cpu = process_cpu_seconds() - cpu_start;
        std::printf("idle home screen, %s: %.1f %% of one core over %.1f s\n", name, 100.0 * cpu / wall, wall);
    };
    launcher_pass_uncapped(*run);
    idle_figure("glow pulsing (first 5 s)", 4.5);
    SDL_Delay(700);
    launcher_pass(*run);
    idle_figure("glow resting", idle_seconds);
    close_launcher(std::move(run));
    SDL_Quit();
    std::filesystem::remove_all(scratch);
    return 0;
}
