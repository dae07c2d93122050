// The Game editor's GUI pass in the application: a 1280 × 720 window, developer mode, F1, and
// the editor with its Debugger tab open over a workload of 2,000 draw calls, built by the
// State's inspect step and drawn by the inspector into the swap chain by the present thread.
// Run under xvfb-run with VK_LOADER_DRIVERS_SELECT='*lvp*'.
//
// Prints the median of 100 frames: `build_ms` (the editor's frame on the display-list
// thread), `draw_ms` (a retrace presented with the editor minus one without it: the GUI's
// recording and GPU time) and `gui_pass_ms`, their sum; the aim is at most 5 ms. Frames with
// and without the editor alternate in ten blocks; `draw_ms` is printed as measured, negative
// when it is below the noise, beside the spread of the retraces without the editor.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "bench/application_host.h"
#include "bench/host_window.h"
#include "bench/load_average.h"
#include "bench/usage.h"
#include "debugger_fixtures.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "ro64/render/application.h"
#include "ro64/tools/debugger/texture_cache_debugger_textures.h"
#include "ro64/tools/editor/debugger_windows_editor_debugger.h"
#include "ro64/tools/editor/game_editor.h"
#include "ro64/tools/editor/texture_cache_editor_textures.h"
#include "ro64/tools/inspector/inspector.h"
#include "ro64/tools/inspector/inspector_services.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFrames = 100;
constexpr int kBlocks = 10;

// The application's inspector, with the Debugger tab chosen once the editor's window exists.
class BenchHost : public RO64::EditorFrameHost {
public:
    explicit BenchHost(RO64::Application& app) : app(app) {}
    std::recursive_mutex& inspectorMutex() override { return app.presentThread->inspectorMutex; }
    bool inspectorOpen() override {
        inspector = dynamic_cast<RO64::Inspector*>(app.presentThread->inspector.get());
        return inspector != nullptr;
    }
    void newFrame() override {
        inspector->newFrame(app.framebufferGraphicsWorker.get());
        if (selected) return;
        if (ImGuiWindow* window = ImGui::FindWindowByName(RO64::GameEditor::Title)) {
            if (ImGuiTabBar* bar = GImGui->TabBars.GetByKey(window->GetID("##tabs"))) {
                for (int i = 0; i < bar->Tabs.Size; i++) {
                    if (std::string(bar->GetTabName(&bar->Tabs[i])) == "Debugger") {
                        bar->NextSelectedTabId = bar->Tabs[i].ID;
                        selected = true;
                    }
                }
            }
        }
    }
    void endFrame() override { inspector->endFrame(); }
    RO64::UserConfiguration::GraphicsAPI inspectorAPI() override { return app.graphicsAPI; }
    bool takeInspectorOpened() override { return std::exchange(app.inspectorOpened, false); }
    void updateMultisampling() override { app.updateMultisampling(); }

    RO64::Application& app;
    RO64::Inspector* inspector = nullptr;
    bool selected = false;
};

double millisecondsOf(const std::function<void()>& work) {
    const Clock::time_point start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The distance between the first and the third quartile.
double quartileSpread(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() * 3 / 4] - values[values.size() / 4];
}

} // namespace

constexpr const char* kUsage =
    "usage: editor_frame_bench   (under xvfb-run, VK_LOADER_DRIVERS_SELECT='*lvp*')\n"
    "The Game editor's GUI pass over a 2,000-call workload. Prints the medians of 100 frames:\n"
    "build_ms, draw_ms and gui_pass_ms (aim: at most 5 ms).\n";

int main(int argc, char** argv) {
    bench::exitWithUsageOnHelp(argc, argv, kUsage);
    const bench::HostWindow window("editor", 1280, 720);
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
        RO64::DebuggerTest::buildLargeWorkload(app.state->writeWorkload(), 2000, 3);
        BenchHost frameHost(app);
        RO64::TextureCacheEditorTextures textures(*app.textureCache);
        RO64::TextureCacheDebuggerTextures debuggerTextures(*app.textureCache);
        RO64::DebuggerWindowsEditorDebugger debugger(&debuggerTextures, nullptr);
        RO64::GameEditorServices services;
        services.frame = &frameHost;
        services.textures = &textures;
        services.debugger = &debugger;
        services.figures.present = &app.presentThread->getPresentTimer();
        RO64::GameEditor editor(services);

        uint32_t counter = 0;
        // One retrace with a changed picture, shown before it returns.
        const auto retrace = [&] {
            host.changePicture(++counter);
            app.updateScreen();
            app.presentQueue->waitForPresented(app.state->presentCounter);
        };
        for (int i = 0; i < 20; i++) {
            retrace();  // the first screen update installs the event filter
        }
        // Frames without the editor and with it in alternating blocks, so that a change of the
        // machine's load during the run weighs on both alike.
        std::vector<double> without;
        std::vector<double> build;
        std::vector<double> with;
        for (int block = 0; block < kBlocks; block++) {
            for (int i = 0; i < kFrames / kBlocks; i++) {
                without.push_back(millisecondsOf(retrace));
            }
            bench::HostWindow::pressF1();
            for (int i = 0; i < 5; i++) {
                editor.inspect(*app.state);  // the window appears (and, the first time, the tab is chosen)
                retrace();
            }
            for (int i = 0; i < kFrames / kBlocks; i++) {
                build.push_back(millisecondsOf([&] { editor.inspect(*app.state); }));
                with.push_back(millisecondsOf(retrace));
            }
            bench::HostWindow::pressF1();
            for (int i = 0; i < 5; i++) {
                retrace();  // the editor's window goes
            }
        }
        if (!frameHost.selected) {
            std::fprintf(stderr, "the editor's Debugger tab was not found\n");
            status = 1;
        }
        const double buildMs = median(build);
        // A difference of two medians: below their spread it is noise, and it may come out
        // negative; it is printed as measured.
        const double drawMs = median(with) - median(without);
        bench::printLoadAverage();
        std::printf("draw_calls 2000\n");
        std::printf("retrace_without_ms %.3f\nretrace_with_ms %.3f\n", median(without), median(with));
        std::printf("retrace_without_spread_ms %.3f\n", quartileSpread(without));
        std::printf("build_ms=%.3f draw_ms=%.3f gui_pass_ms=%.3f\n", buildMs, drawMs, buildMs + drawMs);
        app.end();
    }
    return status;
}
