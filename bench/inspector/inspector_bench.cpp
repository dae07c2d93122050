// The inspector's toggle: how long from an F1 key press to the first presented picture with
// the inspector's frame in it, and whether toggling it on and off keeps memory. An
// application in developer mode shows a picture from guest memory in a 640 × 480 window; F1
// goes through SDL's event queue to the application's filter, one GUI frame with a window
// is built, and the next retrace is presented. Run under xvfb-run with
// VK_LOADER_DRIVERS_SELECT='*lvp*'.
//
// Prints `name value` lines, the last one
// `f1_to_frame_ms_first=… f1_to_frame_ms_median=… f1_to_frame_ms_max=… rss_growth_kb=…`: the
// first opening, the median and the slowest of the later ones, and the resident memory's
// growth over 200 toggles after one warm-up toggle pair.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench/application_host.h"
#include "bench/host_window.h"
#include "bench/load_average.h"
#include "bench/resident_memory.h"
#include "bench/usage.h"
#include "imgui.h"
#include "ro64/render/application.h"
#include "ro64/tools/inspector/inspector_frame.h"
#include "ro64/tools/inspector/inspector_services.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kToggles = 200;

class BenchWindow : public RO64::InspectorWindow {
public:
    void drawWindow(RO64::State&, RO64::Inspector&) override {
        ImGui::SetNextWindowPos(ImVec2(20, 20), ImGuiCond_Always);
        ImGui::Begin("Inspector bench");
        ImGui::Text("frame %u", frames++);
        ImGui::End();
    }
    uint32_t frames = 0;
};

bool inspectorOpen(RO64::Application& app) {
    std::lock_guard lock(app.presentThread->inspectorMutex);
    return app.presentThread->inspector != nullptr;
}

} // namespace

constexpr const char* kUsage =
    "usage: inspector_bench   (under xvfb-run, VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "From an F1 press to the first picture with the inspector, and the memory of 200 toggles.\n"
    "Prints f1_to_frame_ms_first, _median, _max and rss_growth_kb last.\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const bench::HostWindow window("inspector", 640, 480);
    if (!window.open()) {
        return 1;
    }
    bench::ApplicationHost host;

    int status = 0;
    {
        RO64::Application app(host.bindings(window.get()), bench::ApplicationHost::configuration());
        app.userConfig.developerMode = true;
        app.inspectorServices = RO64::makeInspectorServices();
        if (!bench::ApplicationHost::setUp(app)) {
            return 1;
        }
        RO64::InspectorFrame frame(app);
        BenchWindow benchWindow;
        frame.addWindow(&benchWindow);
        app.state->setInspector(&frame);

        uint32_t counter = 0;
        // One retrace with a changed picture, shown before it returns.
        const auto retrace = [&] {
            host.changePicture(++counter);
            app.updateScreen();
            app.presentQueue->waitForPresented(app.state->presentCounter);
        };
        for (int i = 0; i < 10; i++) {
            retrace();  // the first screen update installs the event filter
        }

        // F1, one GUI frame, the next retrace shown; the toggle is open afterwards.
        const auto open = [&] {
            const Clock::time_point start = Clock::now();
            bench::HostWindow::pressF1();
            frame.inspect(*app.state);
            retrace();
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        const auto close = [&] {
            bench::HostWindow::pressF1();
            retrace();
        };

        const double first = open();
        if (!inspectorOpen(app) || benchWindow.frames != 1) {
            std::fprintf(stderr, "F1 did not open the inspector\n");
            status = 1;
        }
        close();
        const long before = bench::residentKilobytes();
        std::vector<double> opens;
        for (int i = 0; i < kToggles / 2; i++) {
            opens.push_back(open());
            close();
        }
        const long grown = bench::residentKilobytes() - before;
        if (inspectorOpen(app)) {
            std::fprintf(stderr, "the last F1 did not close the inspector\n");
            status = 1;
        }
        std::sort(opens.begin(), opens.end());
        bench::printLoadAverage();
        std::printf("toggles %d\n", kToggles);
        std::printf("gui_frames %u\n", benchWindow.frames);
        std::printf("f1_to_frame_ms_first=%.2f f1_to_frame_ms_median=%.2f f1_to_frame_ms_max=%.2f rss_growth_kb=%ld\n",
                    first, opens[opens.size() / 2], opens.back(), grown);
        app.state->setInspector(nullptr);
        app.end();
    }
    return status;
}
