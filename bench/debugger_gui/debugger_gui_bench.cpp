// CPU time of the debugger's GUI frame on a 2,000-call workload (ten framebuffer pairs of 200
// perspective calls, three triangles, one tile and one load each) in a headless 1920 × 1080
// context: with every header closed, with one pair and its projection open (200 call headers),
// and with everything open; then a right-click that tests every triangle of the workload.
//
// Prints "name value" lines: microseconds of thread CPU time per frame or per click, the mean
// over the runs after a warm-up.
#include <cstdio>
#include <ctime>
#include <functional>

#include "bench/load_average.h"
#include "bench/usage.h"
#include "debugger_fixtures.h"
#include "ro64/tools/debugger/debugger_tree_nodes.h"
#include "ro64/tools/debugger/debugger_window.h"
#include "ro64/tools/debugger/draw_call_picking.h"

using namespace RO64;
using namespace RO64::DebuggerTest;

namespace {

double threadMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e6 + double(now.tv_nsec) / 1e3;
}

double meanMicroseconds(int runs, const std::function<void()>& run) {
    for (int i = 0; i < 5; i++) {
        run();
    }
    const double start = threadMicroseconds();
    for (int i = 0; i < runs; i++) {
        run();
    }
    return (threadMicroseconds() - start) / runs;
}

} // namespace

constexpr const char* kUsage =
    "usage: debugger_gui_bench\n"
    "CPU time of the debugger's GUI frame on a 2,000-call workload (headers closed, one pair open,\n"
    "all open) and of a right-click pick. Prints microseconds per frame or click.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    HeadlessGui gui(ImVec2(1920.0f, 1080.0f));
    Workload workload;
    buildLargeWorkload(workload, 2000, 3);
    DebuggerInspector inspector;
    FakeTextures textures;
    FakeDialogs dialogs;
    DebuggerServices services{&textures, &dialogs, nullptr};
    VIRegisterSnapshot vi;
    DrawCallKey key;
    bool keyCreated = false;
    auto frame = [&] {
        gui.beginFrame();
        inspectDebugger(inspector, vi, workload, services, key, keyCreated);
        gui.endFrame();
    };

    bench::printLoadAverage();
    std::printf("tree_closed_us %.1f\n", meanMicroseconds(200, frame));

    // A focus on a call the first projection does not hold opens the pair and the projection
    // and leaves all 200 call headers closed; the open state then stays.
    inspector.focus = {0, 0, 200};
    inspector.focusRequested = true;
    frame();
    std::printf("one_pair_open_us %.1f\n", meanMicroseconds(200, frame));

    DebuggerTree::forceOpen = true;
    std::printf("all_open_us %.1f\n", meanMicroseconds(20, frame));
    DebuggerTree::forceOpen = false;

    // (1000, 1000) lies outside every triangle, so each one is tested.
    auto click = [&] {
        gui.beginFrame();
        rightClick(inspector, workload, 1000.0f, 1000.0f);
        gui.endFrame();
    };
    std::printf("right_click_us %.1f\n", meanMicroseconds(200, click));
    return 0;
}
