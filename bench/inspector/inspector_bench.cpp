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

#include <SDL2/SDL.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#include "imgui.h"
#include "ro64/render/application.h"
#include "ro64/tools/inspector/inspector_frame.h"
#include "ro64/tools/inspector/inspector_services.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kFramebuffer = 0x100000;
constexpr int kToggles = 200;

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

void pressF1() {
    SDL_Event event = {};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.scancode = SDL_SCANCODE_F1;
    event.key.keysym.sym = SDLK_F1;
    SDL_PushEvent(&event);  // the application's filter runs inside the push
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

bool inspectorOpen(RO64::Application& app) {
    std::lock_guard lock(app.presentThread->inspectorMutex);
    return app.presentThread->inspector != nullptr;
}

} // namespace

int main() {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("inspector", 0, 0, 640, 480, SDL_WINDOW_SHOWN);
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
        app.userConfig.developerMode = true;
        app.inspectorServices = RO64::makeInspectorServices();
        if (app.setup() != RO64::SetupResult::Success || app.swapChain == nullptr) {
            std::fprintf(stderr, "the application could not be set up\n");
            return 1;
        }
        RO64::InspectorFrame frame(app);
        BenchWindow benchWindow;
        frame.addWindow(&benchWindow);
        app.state->setInspector(&frame);

        uint32_t counter = 0;
        // One retrace with a changed picture, shown before it returns.
        const auto retrace = [&] {
            counter++;
            std::memcpy(&rdram[kFramebuffer + 4 * (counter % 1000)], &counter, 4);
            app.updateScreen();
            app.presentQueue->waitForPresented(app.state->presentCounter);
        };
        for (int i = 0; i < 10; i++) {
            retrace();  // the first screen update installs the event filter
        }

        // F1, one GUI frame, the next retrace shown; the toggle is open afterwards.
        const auto open = [&] {
            const Clock::time_point start = Clock::now();
            pressF1();
            frame.inspect(*app.state);
            retrace();
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        const auto close = [&] {
            pressF1();
            retrace();
        };

        const double first = open();
        if (!inspectorOpen(app) || benchWindow.frames != 1) {
            std::fprintf(stderr, "F1 did not open the inspector\n");
            status = 1;
        }
        close();
        const long before = residentKilobytes();
        std::vector<double> opens;
        for (int i = 0; i < kToggles / 2; i++) {
            opens.push_back(open());
            close();
        }
        const long grown = residentKilobytes() - before;
        if (inspectorOpen(app)) {
            std::fprintf(stderr, "the last F1 did not close the inspector\n");
            status = 1;
        }
        std::sort(opens.begin(), opens.end());
        std::printf("toggles %d\n", kToggles);
        std::printf("gui_frames %u\n", benchWindow.frames);
        std::printf("f1_to_frame_ms_first=%.2f f1_to_frame_ms_median=%.2f f1_to_frame_ms_max=%.2f rss_growth_kb=%ld\n",
                    first, opens[opens.size() / 2], opens.back(), grown);
        app.state->setInspector(nullptr);
        app.end();
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    return status;
}
