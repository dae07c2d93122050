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

#include "bench/application_host.h"
#include "bench/host_window.h"
#include "bench/load_average.h"
#include "bench/resident_memory.h"
#include "bench/usage.h"
#include "ro64/render/application.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFramebuffer = bench::ApplicationHost::kFramebuffer;

double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

} // namespace

constexpr const char* kUsage =
    "usage: present_path_bench [SECONDS=10]   (under xvfb-run, VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "320 x 240 pictures shown through the screen update and the present thread into a 640 x 480\n"
    "window, one retrace after the other. Prints presents_per_s, cpu_ms_per_present and\n"
    "rss_growth_kb last, and a plain clear-and-present rate of the same window as the reference.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const double measureSeconds = argc > 1 ? std::atof(argv[1]) : 10.0;
    const double warmUpSeconds = 2.0;
    const bench::HostWindow window("present path", 640, 480);
    if (!window.open()) {
        return 1;
    }
    bench::ApplicationHost host;

    int status = 0;
    {
        RO64::Application app(host.bindings(window.get()), bench::ApplicationHost::configuration());
        if (!bench::ApplicationHost::setUp(app)) {
            return 1;
        }
        // A gradient; each retrace changes one word so that every retrace shows a new picture.
        for (uint32_t i = 0; i < 320 * 240 * 2; i += 4) {
            const uint32_t x = (i / 2) % 320;
            const uint32_t y = (i / 2) / 320;
            const uint32_t pixels = x << 27 | y << 22 | 1;
            std::memcpy(&host.rdram[kFramebuffer + i], &pixels, 4);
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
                warmResident = bench::residentKilobytes();
                warmTime = Clock::now();
                warmedUp = true;
            }
            SDL_PumpEvents();
            app.presentQueue->waitForPresented(app.state->presentCounter);
            host.changePicture(++counter);
            app.updateScreen();
        }
        app.presentQueue->waitForPresented(app.state->presentCounter);
        app.presentQueue->waitForIdle();
        const RO64::PresentStatistics done = app.presentThread->getStatistics();
        const double seconds = secondsSince(warmTime);
        const long grown = bench::residentKilobytes() - warmResident;
        const uint64_t presents = done.presents - warm.presents;
        if (presents == 0) {
            std::fprintf(stderr, "nothing was presented\n");
            status = 1;
        } else {
            const double cpuMs = double(done.ownCpuNanoseconds - warm.ownCpuNanoseconds) / double(presents) / 1e6;
            bench::printLoadAverage();
            std::printf("presents %llu\n", static_cast<unsigned long long>(presents));
            std::printf("entries %llu\n", static_cast<unsigned long long>(done.entries - warm.entries));
            std::printf("seconds %.2f\n", seconds);
            std::printf("presents_per_s=%.1f cpu_ms_per_present=%.3f rss_growth_kb=%ld\n", double(presents) / seconds,
                        cpuMs, grown);
        }
        app.end();
    }
    return status;
}
