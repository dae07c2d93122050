// Memory of the idle launcher against a bare SDL window of the same size with the same
// kind of renderer, each in a process of its own, measured after a few seconds of idling.
// Run under a display (xvfb-run). Usage: launcher_memory_bench [WIDTH HEIGHT]
//   launcher_memory_bench --bare W H | --launcher W H   one child: prints its resident MiB
#include "bench/load_average.h"
#include "bench/usage.h"
#include "frontend/src/launcher/launcher.h"
#include "frontend/src/launcher/launcher_services.h"
#include "platform/child_process.h"

#include <SDL2/SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// Both children idle for this same span before they read their memory, so the two figures are
// taken at a like age.
constexpr Uint32 idle_ms = 3000;

// Resident set of this process, in MiB (VmRSS of /proc/self/status).
double resident_mib() {
    std::ifstream status("/proc/self/status");
    std::string line;
    // The kernel gives VmRSS in kB. rfind from position 0 tests only the line's start, + 6 steps
    // over "VmRSS:", and atof skips the blanks and stops at the unit: "VmRSS:   51200 kB" gives
    // 50.0.
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0) return std::atof(line.c_str() + 6) / 1024.0;
    return 0;
}

int bare_window(int width, int height) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return 1;
    SDL_Window* window = SDL_CreateWindow("bare", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    // A null window skips the renderer, so the one test below covers both failures.
    SDL_Renderer* renderer =
        window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC) : nullptr;
    if (!renderer) return 1;
    const Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() - start < idle_ms) {
        SDL_Event event;
        // Emptied on every pass, so events don't pile up in the queue and count as memory.
        while (SDL_PollEvent(&event)) {
        }
        SDL_SetRenderDrawColor(renderer, 8, 12, 30, 255);
        SDL_RenderClear(renderer);
        SDL_RenderPresent(renderer);
        // Keeps the loop near 60 passes a second even where present doesn't wait for the display.
        SDL_Delay(16);
    }
    // Read while the window and renderer still exist; the process's exit frees them.
    std::printf("%.1f\n", resident_mib());
    return 0;
}

int launcher(int width, int height) {
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER) != 0) return 1;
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
    if (!run) return 1;
    const Uint32 start = SDL_GetTicks();
    while (SDL_GetTicks() - start < idle_ms) launcher_pass(*run);
    std::printf("%.1f\n", resident_mib());
    // Pushes the figure out to the parent's pipe before the launcher starts to close.
    std::fflush(stdout);
    close_launcher(std::move(run));
    return 0;
}

// Runs this same program again in the given mode and parses the one number it prints. A child that
// couldn't run or ended with a non-zero status gives -1, which no resident size can be.
double child_figure(const char* self, const char* mode, int width, int height) {
    std::string error;
    const auto out =
        platform::run_program_for_output(self, {mode, std::to_string(width), std::to_string(height)}, error);
    if (!out || out->exit_status != 0) return -1;
    return std::atof(out->output.c_str());
}

} // namespace

constexpr const char* kUsage =
    "usage: launcher_memory_bench [WIDTH HEIGHT]   (under a display: xvfb-run)\n"
    "       launcher_memory_bench --bare W H | --launcher W H   (one child: prints its resident MiB)\n"
    "Resident memory of the idle launcher against a bare SDL window of the same size.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    // The child modes come first, since below argv[1] is read as a width.
    if (argc == 4 && std::strcmp(argv[1], "--bare") == 0) return bare_window(std::atoi(argv[2]), std::atoi(argv[3]));
    if (argc == 4 && std::strcmp(argv[1], "--launcher") == 0) {
        // The launcher saves its settings when it closes: into a scratch data folder.
        char scratch[] = "/tmp/kestrune-launcher-memory-XXXXXX";
        // Must be set before launcher() runs; it changes only this child's environment.
        if (mkdtemp(scratch)) setenv("YARROWGATE_DATA", scratch, 1);
        const int code = launcher(std::atoi(argv[2]), std::atoi(argv[3]));
        std::filesystem::remove_all(scratch);
        return code;
    }
    // A width without a height is ignored: both defaults then stay.
    const int width = argc >= 3 ? std::atoi(argv[1]) : 1536;
    const int height = argc >= 3 ? std::atoi(argv[2]) : 864;
    char self[4096];
    // readlink adds no terminator, so a byte is held back for it; a result of -1 leaves an empty
    // path.
    const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
    self[n > 0 ? n : 0] = 0;
    // One after the other, so the two windows are never open together.
    const double bare = child_figure(self, "--bare", width, height);
    const double launcher = child_figure(self, "--launcher", width, height);
    if (bare < 0 || launcher < 0) {
        std::fprintf(stderr, "a window could not be opened (run under a display)\n");
        return 1;
    }
    bench::printLoadAverage();
    std::printf("window %dx%d, resident memory after %u ms idle\n", width, height, idle_ms);
    std::printf("bare_window_mib %.1f\n", bare);
    std::printf("launcher_idle_mib %.1f\n", launcher);
    // For example, 40.0 bare and 65.5 for the launcher print 25.5.
    std::printf("launcher_over_bare_window_mib %.1f\n", launcher - bare);
    return 0;
}
