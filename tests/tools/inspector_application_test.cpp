// The inspector inside the application: F1 through the window's event filter opens it, the
// display-list state's frame draws its windows, the present thread draws them over the
// game's picture, and the application's end takes down an open inspector cleanly.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imgui.h"
#include "ro64/render/application.h"
#include "ro64/tools/inspector/inspector.h"
#include "ro64/tools/inspector/inspector_frame.h"
#include "ro64/tools/inspector/inspector_services.h"
#include "tests/render/application_fixture.h"
#include "tests/render/window_pixels.h"

namespace {

// Draws one GUI window at a fixed place and records what the test compares later: the title colour
// in use and how often it was called.
class TitledWindow : public RO64::InspectorWindow {
public:
    void drawWindow(RO64::State&, RO64::Inspector&) override {
        // The window spans x 100 to 500 and y 100 to 400, which puts the pixel the test reads at
        // (400, 108) in its title bar.
        ImGui::SetNextWindowPos(ImVec2(100, 100), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(400, 300), ImGuiCond_Always);
        ImGui::Begin("Inspector window");
        ImGui::End();
        // Read while the inspector's GUI context is current, so it is the colour that context
        // draws with.
        title = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
        frames++;
    }
    ImVec4 title;
    int frames = 0;
};

class InspectorApplicationTest : public render_test::ApplicationTest {};

TEST_F(InspectorApplicationTest, F1OpensAnInspectorWhoseWindowsAreShownOverThePicture) {
    showPicture();
    auto app = makeApplication();
    app->userConfig.developerMode = true;
    app->inspectorServices = RO64::makeInspectorServices();
    // Setup's output is captured and dropped; none of it is checked.
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), RO64::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->swapChain, nullptr);
    const rhi::RenderWindow& window = app->appWindow->getRenderWindow();
    ASSERT_TRUE(render_test::keepWindowContents(window));
    RO64::InspectorFrame frame(*app);
    TitledWindow titled;
    frame.addWindow(&titled);
    app->state->setInspector(&frame);

    // Runs one screen update to its end: it waits until the present counter is reached and then
    // until the queue is idle, so the steps after it do not race the present.
    const auto retrace = [&] {
        app->updateScreen();
        app->presentQueue->waitForPresented(app->state->presentCounter);
        app->presentQueue->waitForIdle();
    };
    retrace();  // installs the window's event filter
    frame.inspect(*app->state);
    EXPECT_EQ(titled.frames, 0) << "no inspector, no frame";

    SDL_Event f1 = {};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    SDL_PushEvent(&f1);  // the filter runs inside the push
    // Empties the event queue, so an F1 left in it cannot be handled a second time by a later
    // retrace.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    ASSERT_NE(dynamic_cast<RO64::Inspector*>(app->presentThread->inspector.get()), nullptr);
    EXPECT_TRUE(app->inspectorOpened);

    frame.inspect(*app->state);
    EXPECT_EQ(titled.frames, 1);
    viRegisters[1] += 2;  // a new picture, so that the retrace is presented
    retrace();

    // Scales a colour channel to 0..255 with rounding: 0.5 gives 127.5 + 0.5, so 128.
    const int expected[3] = {int(titled.title.x * 255.0f + 0.5f), int(titled.title.y * 255.0f + 0.5f),
                             int(titled.title.z * 255.0f + 0.5f)};
    const auto titleShown = [&](const std::vector<uint32_t>& pixels) {
        // The picture is stored row by row, 1280 pixels each: row 108, column 400 is index 138640.
        // Red is in bits 16 to 23, green in 8 to 15, blue in 0 to 7.
        const uint32_t pixel = pixels[size_t(108) * 1280 + 400];
        return std::abs(int(pixel >> 16 & 0xFF) - expected[0]) <= 2 &&
               std::abs(int(pixel >> 8 & 0xFF) - expected[1]) <= 2 && std::abs(int(pixel & 0xFF) - expected[2]) <= 2;
    };
    std::vector<uint32_t> pixels;
    // The window may show the picture some time after the present, so it is read again every 20 ms
    // for up to ten seconds. The first pass does not sleep, as pixels is still empty.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        if (!pixels.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pixels = render_test::readWindowPixels(window, 1280, 720);
        ASSERT_EQ(pixels.size(), 1280u * 720u);
    } while (!titleShown(pixels) && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(titleShown(pixels)) << std::hex << pixels[size_t(108) * 1280 + 400];

    // The state holds a plain pointer to frame, a local that is destroyed before app, so it is
    // detached first.
    app->state->setInspector(nullptr);
    app->end();  // with the inspector open
    EXPECT_EQ(app->presentThread, nullptr);
}

} // namespace
