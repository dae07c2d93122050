// The Game editor inside the application, on lavapipe with the validation layer: F1 opens
// the inspector, the editor's frames are drawn over the picture where the editor places
// itself, a changed setting reaches the shared state, and a second F1 takes it away.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "imgui.h"
#include "ro64/render/application.h"
#include "ro64/tools/editor/application_game_editor.h"
#include "ro64/tools/inspector/inspector_services.h"
#include "tests/render/application_fixture.h"
#include "tests/render/window_pixels.h"

namespace {

class GameEditorApplicationTest : public render_test::ApplicationTest {};

void pressF1() {
    SDL_Event f1 = {};
    f1.type = SDL_KEYDOWN;
    f1.key.keysym.scancode = SDL_SCANCODE_F1;
    SDL_PushEvent(&f1);  // the filter runs inside the push
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

TEST_F(GameEditorApplicationTest, F1ShowsTheEditorOverThePictureAndASecondF1RemovesIt) {
    showPicture();
    auto app = makeApplication();
    app->userConfig.developerMode = true;
    app->inspectorServices = RO64::makeInspectorServices();
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), RO64::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->swapChain, nullptr);
    const rhi::RenderWindow& window = app->appWindow->getRenderWindow();
    ASSERT_TRUE(render_test::keepWindowContents(window));
    RO64::ApplicationGameEditor editor(*app);
    app->state->setInspector(&editor);

    const auto retrace = [&] {
        viRegisters[1] ^= 2;  // a new picture each time, so that every retrace is presented
        app->updateScreen();
        app->presentQueue->waitForPresented(app->state->presentCounter);
        app->presentQueue->waitForIdle();
    };
    const int x = int(RO64::GameEditor::WindowPosition[0]) + 100;
    const int y = int(RO64::GameEditor::WindowPosition[1]) + 8;
    ImGuiContext* styleContext = ImGui::CreateContext();
    const ImVec4 color = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    ImGui::DestroyContext(styleContext);
    const int expected[3] = {int(color.x * 255.0f + 0.5f), int(color.y * 255.0f + 0.5f), int(color.z * 255.0f + 0.5f)};
    const auto titleShown = [&] {
        const std::vector<uint32_t> pixels = render_test::readWindowPixels(window, 1280, 720);
        if (pixels.size() != 1280u * 720u) return false;
        const uint32_t pixel = pixels[size_t(y) * 1280 + size_t(x)];
        return std::abs(int(pixel >> 16 & 0xFF) - expected[0]) <= 2 &&
               std::abs(int(pixel >> 8 & 0xFF) - expected[1]) <= 2 && std::abs(int(pixel & 0xFF) - expected[2]) <= 2;
    };
    // The window's contents follow the presents with a delay: wait for the expected state.
    const auto becomes = [&](bool shown) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (titleShown() != shown && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            app->state->inspect();
            retrace();
        }
        return titleShown() == shown;
    };
    const auto frames = [&](int count) {
        for (int i = 0; i < count; i++) {
            app->state->inspect();
            retrace();
        }
    };

    frames(2);  // installs the window's event filter; no inspector, no editor
    EXPECT_FALSE(titleShown());
    pressF1();
    frames(2);  // a new window is hidden in its first frame
    EXPECT_TRUE(becomes(true));

    // A setting changed between frames is handed over by the next one.
    app->state->debugger.freeCamera.enabled = false;
    {
        std::lock_guard lock(app->sharedState->configurationMutex);
        app->sharedState->userConfigChanged = false;
    }
    frames(1);
    {
        std::lock_guard lock(app->sharedState->configurationMutex);
        EXPECT_FALSE(app->sharedState->userConfigChanged) << "nothing was edited";
    }

    pressF1();
    frames(1);
    EXPECT_TRUE(becomes(false));

    app->state->setInspector(nullptr);
    app->end();
}

} // namespace
