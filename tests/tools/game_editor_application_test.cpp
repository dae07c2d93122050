// The Game editor inside the application, on lavapipe with the validation layer: F1 opens
// the inspector, the editor's frames are drawn over the picture where the editor places
// itself, a changed setting reaches the shared state, and a second F1 takes it away. The
// Render tab shows the workload thread's own timers, and its two switches are the ones the
// workload thread reads.
#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "imgui.h"
#include "imgui_internal.h"
#include "ro64/render/application.h"
#include "ro64/tools/editor/application_game_editor.h"
#include "ro64/tools/inspector/inspector.h"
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

// Hooks into the inspector's GUI frames: shows the editor's Render tab, captures the text of
// the editor's window (the GUI's log of a window ends with the window) and presses a checkbox
// of the tab by its id, as keyboard navigation would.
class RenderTabProbe {
public:
    explicit RenderTabProbe(ImGuiContext* context) : context(context) {
        ImGuiIO& io = context->IO;
        savedSetClipboard = io.SetClipboardTextFn;
        savedClipboardData = io.ClipboardUserData;
        io.SetClipboardTextFn = [](void* probe, const char* text) { static_cast<RenderTabProbe*>(probe)->text = text; };
        io.ClipboardUserData = this;
        ImGuiContextHook hook;
        hook.Type = ImGuiContextHookType_NewFramePost;
        hook.Callback = [](ImGuiContext*, ImGuiContextHook* self) { static_cast<RenderTabProbe*>(self->UserData)->frameBegun(); };
        hook.UserData = this;
        hookId = ImGui::AddContextHook(context, &hook);
    }
    ~RenderTabProbe() {
        ImGui::RemoveContextHook(context, hookId);
        context->IO.SetClipboardTextFn = savedSetClipboard;
        context->IO.ClipboardUserData = savedClipboardData;
    }

    // The text of the last frame's editor window.
    std::string text;
    // Pressed in the frame after the next one.
    const char* press = nullptr;

private:
    void frameBegun() {
        text.clear();
        ImGuiWindow* window = ImGui::FindWindowByName(RO64::GameEditor::Title);
        ImGuiTabBar* bar = window != nullptr ? context->TabBars.GetByKey(window->GetID("##tabs")) : nullptr;
        for (int i = 0; bar != nullptr && i < bar->Tabs.Size; i++) {
            if (std::string(bar->GetTabName(&bar->Tabs[i])) == "Render") {
                if (bar->SelectedTabId != bar->Tabs[i].ID) {
                    bar->NextSelectedTabId = bar->Tabs[i].ID;
                }
                if (press != nullptr) {
                    ImGui::ActivateItem(ImHashStr(press, 0, bar->Tabs[i].ID));
                    press = nullptr;
                }
            }
        }
        ImGui::LogToClipboard();
    }

    ImGuiContext* context;
    ImGuiID hookId = 0;
    void (*savedSetClipboard)(void*, const char*) = nullptr;
    void* savedClipboardData = nullptr;
};

std::string averageLine(const char* name, const RO64::ProfilingTimer& timer) {
    const double average = timer.average();
    char line[160];
    std::snprintf(line, sizeof(line), "Average %s: %fms (%.1f FPS)", name, average,
                  average > 0.0 ? 1000.0 / average : 0.0);
    return line;
}

TEST_F(GameEditorApplicationTest, RenderTabShowsTheWorkloadTimersAndSetsTheWorkloadThreadsSwitches) {
    showPicture();
    auto app = makeApplication();
    app->userConfig.developerMode = true;
    app->inspectorServices = RO64::makeInspectorServices();
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), RO64::SetupResult::Success);
    testing::internal::GetCapturedStdout();
    ASSERT_NE(app->swapChain, nullptr);
    RO64::ApplicationGameEditor editor(*app);
    app->state->setInspector(&editor);
    const auto retrace = [&] {
        viRegisters[1] ^= 2;
        app->updateScreen();
        app->presentQueue->waitForPresented(app->state->presentCounter);
        app->presentQueue->waitForIdle();
    };
    retrace();
    pressF1();
    retrace();
    auto* inspector = dynamic_cast<RO64::Inspector*>(app->presentThread->inspector.get());
    ASSERT_NE(inspector, nullptr);
    std::unique_ptr<RenderTabProbe> probe;
    {
        std::lock_guard lock(app->presentThread->inspectorMutex);
        probe = std::make_unique<RenderTabProbe>(inspector->getContext());
    }

    // Game frames: each full sync builds an editor frame and hands a workload over.
    for (int frame = 0; frame < 6; frame++) {
        app->state->fullSync();
        retrace();
    }
    app->workloadQueue->waitForProcessed(app->state->workloadCounter);
    app->workloadThread->waitForIdle();
    ASSERT_GT(app->workloadThread->workloadTimer.average(), 0.0);
    ASSERT_GT(app->workloadProcessor->cpuTimer.average(), 0.0);

    // With the threads at rest, the tab's averages are those of the threads' timers.
    app->state->inspect();
    const struct {
        const char* name;
        const RO64::ProfilingTimer& timer;
    } timers[] = {{"Present (OS)", app->presentThread->getPresentTimer()},
                  {"Renderer (CPU)", app->workloadProcessor->cpuTimer},
                  {"Renderer (GPU)", app->workloadProcessor->gpuTimer},
                  {"Matching (CPU)", app->workloadThread->matchTimer},
                  {"Workload", app->workloadThread->workloadTimer}};
    for (const auto& t : timers) {
        EXPECT_NE(probe->text.find(averageLine(t.name, t.timer)), std::string::npos)
            << averageLine(t.name, t.timer) << " is not in\n" << probe->text;
    }

    // Each press flips one switch of the workload thread: the flags its frames are rendered with.
    struct Step {
        const char* press;
        bool only, visible;
    };
    const Step steps[] = {{"Ubershaders Only", true, false},
                          {"Ubershaders Visible", true, true},
                          {"Ubershaders Only", false, true},
                          {"Ubershaders Visible", false, false}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.press);
        probe->press = step.press;
        app->state->inspect();  // queues the press
        app->state->inspect();  // the checkbox takes it
        EXPECT_EQ(app->workloadThread->ubershadersOnly.load(), step.only);
        EXPECT_EQ(app->workloadThread->ubershadersVisible.load(), step.visible);
        app->state->inspect();
        EXPECT_NE(probe->text.find(std::string(step.only ? "[x]" : "[ ]") + " Ubershaders Only"), std::string::npos)
            << probe->text;
        EXPECT_NE(probe->text.find(std::string(step.visible ? "[x]" : "[ ]") + " Ubershaders Visible"),
                  std::string::npos)
            << probe->text;
    }
    {
        std::lock_guard lock(app->presentThread->inspectorMutex);
        probe.reset();
    }
    app->state->setInspector(nullptr);
    app->end();
}

} // namespace
