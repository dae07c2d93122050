// The present path's speed: 320 × 240 pictures in guest memory shown through the application's
// screen update, the State and the present thread into a 640 × 480 window, one retrace after
// the other as fast as the present thread takes them. Run under xvfb-run with
// VK_LOADER_DRIVERS_SELECT='*lvp*'.
//
// Prints `name value` lines, the last one
// `presents_per_s=… cpu_ms_per_present=… rss_growth_kb=…`: presents per second, the present
// thread's CPU time per present in its own code (swap-chain calls and GPU submissions and waits
// left out), and how much the resident memory grew after a warm-up.

#include <SDL2/SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <unistd.h>
#include <vector>

#include "ro64/render/application.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFramebuffer = 0x100000;

// The demo's NTSC 320 × 240 16-bit mode, gamma off.
const uint32_t kViRegisters[14] = {0x3116, kFramebuffer + 640, 320,        0x20D,      0,      0x03E52239, 0x20D,
                                   0xC15,  0x0C150C15,        0x006C02EC, 0x002501FF, 0x000E0204, 0x200, 0x400};

long residentKilobytes() {
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

int main(int argc, char** argv) {
    const double measureSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double warmUpSeconds = 2.0;
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("present path", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
        return 1;
    }
    SDL_PumpEvents();

    std::vector<uint8_t> rdram(8 << 20);
    uint32_t viRegisters[14];
    std::memcpy(viRegisters, kViRegisters, sizeof(viRegisters));
    uint32_t miInterrupt = 0;
    RO64::Application::HostBindings bindings;
    bindings.window = window;
    bindings.rdram = rdram.data();
    bindings.rdramSize = rdram.size();
    bindings.miInterrupt = &miInterrupt;
    bindings.checkInterrupts = [] {};
    for (int i = 0; i < 14; i++) {
        bindings.viRegisters[i] = &viRegisters[i];
    }
    RO64::Application::AppConfiguration configuration;
    configuration.useAppDataPath = false;
    configuration.useConfigurationFile = false;

    int status = 0;
    {
        RO64::Application app(bindings, configuration);
        if (app.setup() != RO64::SetupResult::Success || app.swapChain == nullptr) {
            std::fprintf(stderr, "the application could not be set up\n");
            return 1;
        }
        // A gradient; each retrace changes one word so that every retrace shows a new picture.
        for (uint32_t i = 0; i < 320 * 240 * 2; i += 4) {
            const uint32_t x = (i / 2) % 320;
            const uint32_t y = (i / 2) / 320;
            const uint32_t pixels = x << 27 | y << 22 | 1;
            std::memcpy(&rdram[kFramebuffer + i], &pixels, 4);
        }

        const Clock::time_point start = Clock::now();
        RO64::PresentStatistics warm;
        long warmResident = 0;
        Clock::time_point warmTime;
        bool warmedUp = false;
        uint32_t counter = 0;
        while (secondsSince(start) < warmUpSeconds + measureSeconds) {
            if (!warmedUp && secondsSince(start) >= warmUpSeconds) {
                app.presentQueue->waitForIdle();
                warm = app.presentThread->getStatistics();
                warmResident = residentKilobytes();
                warmTime = Clock::now();
                warmedUp = true;
            }
            SDL_PumpEvents();
            app.presentQueue->waitForPresented(app.state->presentCounter);
            counter++;
            std::memcpy(&rdram[kFramebuffer + 4 * (counter % 1000)], &counter, 4);
            app.updateScreen();
        }
        app.presentQueue->waitForPresented(app.state->presentCounter);
        app.presentQueue->waitForIdle();
        const RO64::PresentStatistics done = app.presentThread->getStatistics();
        const double seconds = secondsSince(warmTime);
        const long grown = residentKilobytes() - warmResident;
        const uint64_t presents = done.presents - warm.presents;
        if (presents == 0) {
            std::fprintf(stderr, "nothing was presented\n");
            status = 1;
        } else {
            const double cpuMs = double(done.ownCpuNanoseconds - warm.ownCpuNanoseconds) / double(presents) / 1e6;
            std::printf("presents %llu\n", static_cast<unsigned long long>(presents));
            std::printf("entries %llu\n", static_cast<unsigned long long>(done.entries - warm.entries));
            std::printf("seconds %.2f\n", seconds);
            std::printf("presents_per_s=%.1f cpu_ms_per_present=%.3f rss_growth_kb=%ld\n", double(presents) / seconds,
                        cpuMs, grown);
        }
        app.end();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
