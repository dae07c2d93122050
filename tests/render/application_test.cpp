/*
 * These tests run whole applications through construction, setup(), screen updates and end(), and
 * check what each stage leaves behind. Threads are judged by their names in the process, hooks by
 * a static log, and presents by the offscreen chain or the present thread's counter. Render hooks
 * are process-wide, so a test that sets them clears them again after its application is destroyed.
 * Output is captured around setup() because several results show only in what it prints.
 */
#include "ro64/render/application.h"

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "ro64/render/render_hooks.h"
#include "tests/render/application_fixture.h"
#include "tests/support/scenario_runner.h"

namespace {

using RO64::Application;
using RO64::SetupResult;
using render_test::ApplicationTest;

// Lists the process's threads whose names begin with "RO64 ", including the space. rfind with
// position 0 can match only at the start, so "RO64 a" counts while "RO64" and "my RO64 a" do not.
std::vector<std::string> rendererThreads() {
    std::vector<std::string> names;
    for (const std::string& name : test_support::process_thread_names()) {
        if (name.rfind("RO64 ", 0) == 0) {
            names.push_back(name);
        }
    }
    return names;
}

// What the render hooks saw.
struct HookLog {
    static HookLog& instance() {
        static HookLog log;
        return log;
    }
    std::vector<std::string> calls;
    rhi::RenderDevice* device = nullptr;
};

// Follows one full life cycle. The hooks are set before setup(), which calls the first one with
// the device it has just made; end() calls the last.
TEST_F(ApplicationTest, SetupPrintsTheDeviceAndEndsWithEveryThreadJoined) {
    RO64::setRenderHooks(
        [](rhi::RenderInterface* renderInterface, rhi::RenderDevice* device) {
            HookLog::instance().calls.push_back(renderInterface != nullptr ? "init" : "init without interface");
            HookLog::instance().device = device;
        },
        nullptr, [] { HookLog::instance().calls.push_back("deinit"); });
    HookLog::instance() = {};
    auto app = makeApplication();
    testing::internal::CaptureStdout();
    const SetupResult result = app->setup();
    const std::string output = testing::internal::GetCapturedStdout();
    ASSERT_EQ(result, SetupResult::Success);
    EXPECT_NE(output.find("Device Name: llvmpipe"), std::string::npos) << output;
    EXPECT_NE(output.find("Device Vendor: 0x10005\n"), std::string::npos) << output;
    EXPECT_EQ(app->graphicsAPI, RO64::UserConfiguration::GraphicsAPI::Vulkan);
    EXPECT_EQ(HookLog::instance().device, app->device.get());
    // The own window is the 1280 × 720 "RO64".
    SDL_Window* window = app->appWindow->getSdlWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_STREQ(SDL_GetWindowTitle(window), "RO64");
    EXPECT_NE(app->swapChain, nullptr);
    // Threads must be seen here, or the empty list after end() would prove nothing.
    EXPECT_FALSE(rendererThreads().empty());

    app->end();
    // Checked while the application still exists, so it is end() and not the destructor that must
    // have called "deinit", and only once.
    EXPECT_EQ(HookLog::instance().calls, (std::vector<std::string>{"init", "deinit"}));
    EXPECT_TRUE(rendererThreads().empty());
    app.reset();
    // Cleared after the application is gone, so later tests do not write to this log.
    RO64::setRenderHooks(nullptr, nullptr, nullptr);
}

// Repeats the life cycle in one process, so a thread left over from one cycle shows up in the
// check at its end. Cycles 9, 19, 29, 39 and 49 take the waiting path; the other 45 use the
// application's own window.
TEST_F(ApplicationTest, FiftySetupAndEndCycles) {
    for (int cycle = 0; cycle < 50; cycle++) {
        SCOPED_TRACE(cycle);
        // Every tenth cycle ends while a present waits for interpolated frames that the
        // workload thread will never render.
        const bool waitingPresent = cycle % 10 == 9;
        auto app = waitingPresent ? makeApplication(offscreenSeams(320, 240)) : makeApplication();
        testing::internal::CaptureStdout();
        const SetupResult result = app->setup();
        testing::internal::GetCapturedStdout();
        ASSERT_EQ(result, SetupResult::Success);
        showPicture();
        if (waitingPresent) {
            RO64::PipelineSharedState& shared = *app->sharedState;
            shared.framebufferManager.get(FramebufferAddress, 2, 320, 240).displayed = true;
            {
                // setup() has already started the renderer threads, so the record is written under
                // its mutex. The block releases the lock before updateScreen() hands them work.
                std::lock_guard lock(shared.interpolationMutex);
                shared.interpolationRecords[0] = {0, 0, 3, false};
            }
            app->updateScreen();
            // Waits until the present thread has delivered one present, so end() meets a present
            // already under way and not an idle thread.
            ASSERT_TRUE(offscreen->waitForPresents(1));
        } else {
            app->updateScreen();
        }
        // No thread will supply the missing frames, so end() has to release the waiting present
        // itself; otherwise joining the thread would hang the test.
        app->end();
        // Comparing with an empty vector, not calling empty(), makes a failure print the names of
        // the threads left.
        EXPECT_EQ(rendererThreads(), std::vector<std::string>{});
    }
}

// With the dummy video driver setup() still succeeds but makes no swap chain. Retraces must go on
// being counted, since others may wait for their numbers.
TEST_F(ApplicationTest, WithoutAnX11WindowEveryRetraceIsSkipped) {
    environment.set("SDL_VIDEODRIVER", "dummy");
    auto app = makeApplication();
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), SetupResult::Success);
    testing::internal::GetCapturedStdout();
    EXPECT_EQ(app->swapChain, nullptr);
    for (uint32_t frame = 0; frame < 8; frame++) {
        // Each retrace shows a different address, from 0x100000 for frame 0 to 0x2C0000 for frame
        // 7.
        showPicture(FramebufferAddress + frame * 0x40000);
        app->updateScreen();
    }
    // Presents finish on another thread, so the test waits for the last number issued before it
    // reads the counter. A skipped present must still advance it, or this wait would not return.
    // Eight updates give id 8.
    app->presentQueue->waitForPresented(app->state->presentCounter);
    EXPECT_EQ(app->presentThread->getPresentedId(), 8u);
}

// The factory returns no render interface, so setup() stops at the graphics API. Calling end()
// after such a failure must work, and neither hook may run.
TEST_F(ApplicationTest, FailedSetupLeavesNothingRunning) {
    environment.set("SDL_VIDEODRIVER", "dummy");
    RO64::setRenderHooks([](rhi::RenderInterface*, rhi::RenderDevice*) { HookLog::instance().calls.push_back("init"); },
                         nullptr, [] { HookLog::instance().calls.push_back("deinit"); });
    HookLog::instance() = {};
    RO64::Application::Seams seams;
    seams.renderInterfaceFactory = [](RO64::UserConfiguration::GraphicsAPI) {
        return std::unique_ptr<rhi::RenderInterface>();
    };
    {
        auto app = makeApplication(std::move(seams));
        testing::internal::CaptureStderr();
        EXPECT_EQ(app->setup(), SetupResult::GraphicsAPIFailed);
        testing::internal::GetCapturedStderr();
        app->end();
    }
    RO64::setRenderHooks(nullptr, nullptr, nullptr);
    // The hooks' owner never saw a device, so it has nothing to release either.
    EXPECT_TRUE(HookLog::instance().calls.empty());
    EXPECT_TRUE(rendererThreads().empty());
}

// Events go straight to filterSdlEvent(), without SDL's queue. A result of true means the key was
// consumed, false that it is left for the host.
TEST_F(ApplicationTest, DebugKeysInDeveloperMode) {
    auto app = makeApplication(offscreenSeams(64, 48));
    testing::internal::CaptureStdout();
    ASSERT_EQ(app->setup(), SetupResult::Success);
    testing::internal::GetCapturedStdout();
    // Fills in only the event type and the scancode.
    auto key = [](SDL_Scancode scancode) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        return event;
    };

    // Developer mode off: no filter, and the inspector says why it does not open.
    SDL_Event f3 = key(SDL_SCANCODE_F3);
    EXPECT_FALSE(app->wantsEventFilters());
    EXPECT_FALSE(app->filterSdlEvent(&f3));
    testing::internal::CaptureStdout();
    app->toggleDebugOption(0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "Inspector is not available: developer mode is not enabled in the configuration.\n");

    // The switch is read at each call: changing it on a running application takes effect without
    // another setup().
    app->userConfig.developerMode = true;
    EXPECT_TRUE(app->wantsEventFilters());
    EXPECT_TRUE(app->filterSdlEvent(&f3));
    EXPECT_TRUE(app->presentQueue->forceRAMOutput);
    // F3 is a toggle: the first press turned RAM output on, and this one turns it off.
    EXPECT_TRUE(app->filterSdlEvent(&f3));
    EXPECT_FALSE(app->presentQueue->forceRAMOutput);
    SDL_Event f2 = key(SDL_SCANCODE_F2);
    EXPECT_TRUE(app->filterSdlEvent(&f2));  // consumed, nothing visible
    SDL_Event f4 = key(SDL_SCANCODE_F4);
    EXPECT_TRUE(app->filterSdlEvent(&f4));
    EXPECT_FALSE(app->textureCache->textureMap.replacementMapEnabled);
    SDL_Event other = key(SDL_SCANCODE_F5);
    // A key without a debug function is passed on even in developer mode.
    EXPECT_FALSE(app->filterSdlEvent(&other));
}

// setup() writes the outcome back into userConfig. An unsupported count becomes None and not the
// nearest supported one: 8 samples do not fall back to 4.
TEST_F(ApplicationTest, AntialiasingLavapipeCannotDoIsTurnedOff) {
    using AA = RO64::UserConfiguration::Antialiasing;
    // lavapipe offers 1 and 4 samples.
    for (auto [requested, kept] : {std::pair{AA::MSAA2X, AA::None}, std::pair{AA::MSAA4X, AA::MSAA4X},
                                   std::pair{AA::MSAA8X, AA::None}}) {
        auto app = makeApplication(offscreenSeams(64, 48));
        // Set between construction and setup(), because setup() is where the request is checked
        // against the device.
        app->userConfig.antialiasing = requested;
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(), SetupResult::Success);
        testing::internal::GetCapturedStdout();
        // Holds for MSAA4X too: the setting is kept, yet the targets use one sample.
        EXPECT_EQ(app->userConfig.antialiasing, kept);
        // Without programmable sample positions the targets take one sample all the same.
        EXPECT_EQ(app->sharedState->renderTargetManager.getMultisampling().sampleCount, 1u);
    }
}

// Two applications share one folder. The first writes the file; the second finds it damaged,
// reports that, carries on with defaults and writes a good file.
TEST_F(ApplicationTest, ConfigurationFileIsWrittenAndABrokenOneReplaced) {
    const std::filesystem::path base =
        std::filesystem::temp_directory_path() / ("ro64_config_" + std::to_string(getpid()));
    // The process id keeps parallel runs apart; this removes what an earlier process with the same
    // id may have left.
    std::filesystem::remove_all(base);
    configuration.appDataPath = base / "nested";
    configuration.useConfigurationFile = true;
    {
        auto app = makeApplication(offscreenSeams(64, 48));
        // The constructor makes the folder with its parents.
        EXPECT_TRUE(std::filesystem::is_directory(base / "nested"));
        testing::internal::CaptureStdout();
        ASSERT_EQ(app->setup(), SetupResult::Success);
        testing::internal::GetCapturedStdout();
    }
    const std::filesystem::path file = base / "nested" / "ro64.json";
    ASSERT_TRUE(std::filesystem::exists(file));
    {
        std::ofstream broken(file, std::ios::trunc);
        // The text lacks its closing braces, so it fails as JSON before the 3 could be taken as a
        // value. The stream's block ends here, which flushes and closes the file before the next
        // application reads it.
        broken << "{\"configuration\": {\"developerMode\": 3";
    }
    {
        auto app = makeApplication(offscreenSeams(64, 48));
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        ASSERT_EQ(app->setup(), SetupResult::Success);
        testing::internal::GetCapturedStdout();
        EXPECT_NE(testing::internal::GetCapturedStderr().find("JSON parsing error"), std::string::npos);
    }
    std::ifstream written(file);
    RO64::UserConfiguration reread;
    EXPECT_TRUE(reread.read(written));
    // Equality with a default configuration shows that nothing from the broken text survived.
    EXPECT_EQ(reread, RO64::UserConfiguration());
    std::filesystem::remove_all(base);
}

// No setup() is needed to read registers. They are filled after construction, so the values must
// come through the bound pointers at the time of the call. With all bits set, each result is its
// mask: 24 bits for origin, 12 for width, 10 for intr, current and vSync, and all 32 for status,
// hStart and yScale.
TEST_F(ApplicationTest, ReadsTheViRegistersMasked) {
    Application app(bindings, configuration);
    for (uint32_t i = 0; i < 14; i++) {
        viRegisters[i] = 0xFFFFFFFF;
    }
    const RO64::VIRegisterSnapshot vi = app.hostBindings.readVIRegisters();
    EXPECT_EQ(vi.status, 0xFFFFFFFFu);
    EXPECT_EQ(vi.origin, 0xFFFFFFu);
    EXPECT_EQ(vi.width, 0xFFFu);
    EXPECT_EQ(vi.intr, 0x3FFu);
    EXPECT_EQ(vi.current, 0x3FFu);
    EXPECT_EQ(vi.vSync, 0x3FFu);
    EXPECT_EQ(vi.hStart, 0xFFFFFFFFu);
    EXPECT_EQ(vi.yScale, 0xFFFFFFFFu);
}

} // namespace
