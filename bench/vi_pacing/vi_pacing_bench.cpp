// Lateness of the VI Thread's passes: each pass should start right after its retrace's
// due time (k / 60 s after process start). Runs the runtime with a renderer that does
// nothing for 10 s, takes the time of every pass from the per-VI callback and prints
// the distribution of the time since the latest due retrace.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "frontend/src/startup/headless_renderer.h"
#include "guestos/src/callbacks.h"
#include "guestos/src/guest_clock.h"
#include "guestos/src/process_flags.h"
#include "guestos/src/vi_pacing.h"
#include "platform/guest_memory.h"
#include "runtime/src/runtime_start.h"

namespace {

std::mutex g_mutex;
std::vector<uint64_t> g_pass_times; // ns since process start

double percentile(const std::vector<double>& sorted, double p) {
    const size_t i = static_cast<size_t>(p * static_cast<double>(sorted.size() - 1) + 0.5);
    return sorted[std::min(i, sorted.size() - 1)];
}

} // namespace

constexpr const char* kUsage =
    "usage: vi_pacing_bench\n"
    "Lateness of the VI Thread's passes after their retraces over 10 s with a renderer that does\n"
    "nothing. Prints the median, p95 and maximum.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    guestos::RendererCallbacks renderer;
    renderer.create_render_context = create_headless_renderer_context;
    guestos::EventsCallbacks events;
    events.vi_callback = [] {
        const uint64_t now = guestos::elapsed_ns_now();
        std::lock_guard lock(g_mutex);
        g_pass_times.push_back(now);
    };
    guestos::set_callbacks({}, renderer, {}, {}, {}, events, {}, {});
    platform::GuestMemory memory = platform::reserve_guest_memory();
    if (memory.base == nullptr) {
        std::fprintf(stderr, "guest memory: %s\n", memory.error.c_str());
        return 1;
    }
    guestos::game_started.store(1);
    runtime::init_runtime(memory.base, guestos::WindowHandle{});
    std::this_thread::sleep_for(std::chrono::seconds(10));

    std::vector<uint64_t> times;
    {
        std::lock_guard lock(g_mutex);
        times = g_pass_times;
    }
    if (times.size() < 3) {
        std::fprintf(stderr, "too few VI passes: %zu\n", times.size());
        return 1;
    }
    std::vector<double> late_ms;
    for (size_t i = 1; i < times.size(); ++i) { // the first pass has no deadline of its own
        const uint64_t due = guestos::vi_deadline_ns(guestos::vi_next_counter(times[i]) - 1);
        late_ms.push_back(static_cast<double>(times[i] - due) / 1e6);
    }
    std::sort(late_ms.begin(), late_ms.end());
    const double span_s = static_cast<double>(times.back() - times.front()) / 1e9;
    bench::printLoadAverage();
    std::printf("vi_pacing: %zu passes in %.2f s (%.2f per second)\n", times.size(), span_s,
                static_cast<double>(times.size() - 1) / span_s);
    std::printf("vi_pacing: lateness after the due retrace: median %.3f ms, p95 %.3f ms (aim < 1 ms), max %.3f ms\n",
                percentile(late_ms, 0.5), percentile(late_ms, 0.95), late_ms.back());
    std::fflush(stdout);
    std::quick_exit(0); // the runtime's threads are never joined, as in the program
}
