// The renderer context on a harness Gfx thread: made from the run options on lavapipe, fed
// retraces and graphics tasks as the runtime would, with its log lines, display-list
// diagnostics and run-time changes.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "integration/src/context/ro64_context.h"
#include "integration/src/widescreen_counters.h"
#include "integration/src/widescreen_frame_queue.h"
#include "integration/src/widescreen_rewrite.h"
#include "integration/src/widescreen_settings.h"
#include "tests/integration/display_list_fixture.h"
#include "tests/rhi/vulkan_test_device.h"
#include "tests/support/offscreen_swap_chain/offscreen_swap_chain.h"
#include "tests/support/recording_rhi/recording_device.h"
#include "tests/support/test_rdram.h"

namespace fs = std::filesystem;

namespace {

// Feeds a real RO64Context from callbacks that answer out of one Harness per test, and judges it
// by its log lines, dump files, counters and configuration. SetUp fills guest memory and the
// harness, the test adjusts the options, and onGfxThread makes the context, runs the test's body
// and shuts the context down, all on one new thread, then returns the captured log. The body plays
// the runtime: send_dl hands over a graphics task and update_screen passes one retrace. The
// context reads the harness while it lives, so a value changed by the body can act on a later
// call.
constexpr uint32_t kListAddress = 0x80100000;
constexpr uint32_t kVertexAddress = 0x200000;
constexpr uint32_t kGameModeAddress = 0x800A71C4;

// What the runtime and the front end would answer, one set per test.
struct Harness {
    guestos::ViRegisters vi;
    // The uniform fill lets a test check any byte of the header copy against 0x5A without working
    // out its offset.
    std::vector<uint8_t> rom = std::vector<uint8_t>(4096, 0x5A);
    RunOptions options;
    std::atomic<uint8_t> videoSettingsChanged{0};
    std::atomic<uint8_t> widescreenChanged{0};
    std::atomic<uint32_t> polls{0};
    // Path of the dump the next question is answered with; it is handed out once.
    std::string dueDump;
    // Runs whenever the context asks for a due dump, also when none is due, so a test can tie an
    // action to that moment in send_dl.
    std::function<void()> onDumpAsked;
};
// The service lambdas capture nothing and reach the test's state through this pointer, so it has
// to be set before a context is made and stay set until the context is gone.
Harness* harness = nullptr;

RO64ContextServices harness_services() {
    RO64ContextServices s;
    s.viRegisters = [] { return static_cast<const guestos::ViRegisters*>(&harness->vi); };
    s.rom = [] { return std::span<const uint8_t>(harness->rom); };
    // Live and peak answer with different numbers, so the PROGRESS line's procs=1/2 would show
    // them swapped.
    s.liveProcesses = [] { return 1u; };
    s.peakProcesses = [] { return 2u; };
    s.pollCount = [] { return harness->polls.load(); };
    s.takeDueDisplayListDump = [] {
        if (harness->onDumpAsked) harness->onDumpAsked();
        return std::exchange(harness->dueDump, std::string());
    };
    // The options and both change flags are passed by address: a test can change them under a
    // running context, and the context can write back, as the switch to widescreen off does.
    s.options = &harness->options;
    s.videoSettingsChanged = &harness->videoSettingsChanged;
    s.widescreenChanged = &harness->widescreenChanged;
    s.rdramSize = size_t(512) << 20;
    return s;
}

// Word 12 carries the list's address, which a dump prints as "task data"; words not set here stay
// zero.
guestos::renderer::TaskRecordCopy graphics_task(uint32_t list = kListAddress) {
    guestos::renderer::TaskRecordCopy task{};
    task.words[0] = 1;
    task.words[4] = 0x800780C0;
    task.words[6] = 0x800780E0;
    task.words[12] = list;
    return task;
}

// Keeps the lines in log order, without their newlines. A tag counts only at the very start of a
// line, since rfind with position 0 cannot match further in.
std::vector<std::string> lines_starting(const std::string& text, const std::string& tag) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(tag, 0) == 0) found.push_back(line);
    }
    return found;
}

class RO64ContextTest : public ::testing::Test {
protected:
    void SetUp() override {
        rhi_test::useSoftwareDriverWithValidation(environment);
        // Registered before any context exists, so messages from making the device are collected
        // too; TearDown turns each one into a test failure.
        rhi::setVulkanDebugMessageCallback(&rhi_test::ValidationMessages::collect, nullptr);
        harness = &state;
        state.vi.status = 0x3216;
        // The origin and h_start values come back in the PROGRESS line as origin=00300280 and
        // hstart=006C02EC.
        state.vi.origin = 0x300280;
        state.vi.width = 320;
        state.vi.h_start = 0x006C02EC;
        // A list that loads four vertices and draws them.
        write_display_list(rdram, kListAddress,
                           {{0x04300040, kVertexAddress}, {0xBF000000, 0x00000A14}, {0xB8000000, 0}});
        // The widescreen switch is process-wide, not part of the fixture. It is cleared here and
        // again in TearDown so that a test that turns it on cannot affect the next one.
        set_widescreen_enabled(false);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder = fs::temp_directory_path() / ("ro64_context_" + std::to_string(getpid()));
        fs::create_directories(folder);
    }
    void TearDown() override {
        for (const std::string& message : rhi_test::ValidationMessages::instance().take())
            ADD_FAILURE() << "Vulkan validation: " << message;
        rhi::setVulkanDebugMessageCallback(nullptr, nullptr);
        environment.restore();
        set_widescreen_enabled(false);
        harness = nullptr;
        fs::remove_all(folder);
    }

    // Seams that present into a small offscreen swap chain.
    static RO64::Application::Seams offscreen() {
        RO64::Application::Seams seams;
        seams.swapChainFactory = [](rhi::RenderDevice* device, rhi::RenderCommandQueue* queue,
                                    const rhi::RenderSwapChainDesc& desc) -> std::unique_ptr<rhi::RenderSwapChain> {
            return std::make_unique<rhi_test::OffscreenSwapChain>(device, queue, desc, 64, 48);
        };
        return seams;
    }

    // Runs `body` with a context made on a thread of its own, as the Gfx Thread does, then
    // shuts the context down and deletes it there. Returns what the context wrote to
    // standard error.
    std::string onGfxThread(const std::function<void(RO64Context&)>& body,
                            RO64::Application::Seams seams = offscreen()) {
        // Capturing starts before the thread does, so the set-up lines written by the constructor
        // are included.
        testing::internal::CaptureStderr();
        testing::internal::CaptureStdout();
        std::thread gfx([&] {
            RO64ContextServices services = harness_services();
            services.seams = std::move(seams);
            // The context is a local of the thread's function: it is destroyed there after
            // shutdown(), while the services and the harness still exist. A failed ASSERT in the
            // body only leaves the body, so shutdown() runs all the same.
            RO64Context context(rdram.base(), guestos::WindowHandle{}, services);
            body(context);
            context.shutdown();
        });
        // The join comes before the capture is read, so the log is complete up to the context's
        // destruction, and the lambda's references to this call's locals stay valid.
        gfx.join();
        testing::internal::GetCapturedStdout();
        return testing::internal::GetCapturedStderr();
    }

    rhi_test::ScopedEnvironment environment;
    test_support::TestRdram rdram;
    Harness state;
    fs::path folder;
};

TEST_F(RO64ContextTest, SetsUpFromTheRunOptions) {
    // The VIDEO line repeats this 3 as it was given, while the configuration checked below ends up
    // with no antialiasing.
    state.options.msaa = 3;
    state.options.aspect_mode = 1;
    state.options.widescreen = 1;
    state.options.aspect_ratio = 2.0;
    const std::string log = onGfxThread([](RO64Context& context) {
        EXPECT_TRUE(context.valid());
        EXPECT_EQ(context.get_setup_result(), guestos::renderer::RendererSetupResult::Success);
        EXPECT_EQ(context.get_chosen_api(), guestos::renderer::GraphicsApi::Vulkan);
        const RO64::UserConfiguration& c = context.application().userConfig;
        EXPECT_EQ(c.antialiasing, RO64::UserConfiguration::Antialiasing::None);
        EXPECT_EQ(c.resolution, RO64::UserConfiguration::Resolution::WindowIntegerScale);
        EXPECT_EQ(c.aspectRatio, RO64::UserConfiguration::AspectRatio::Manual);
        EXPECT_EQ(c.aspectTarget, 2.0);
        // The ROM header handed to the renderer is the image's first 64 bytes.
        EXPECT_EQ(context.application().hostBindings.romHeader[63], 0x5A);
    });
    // One search string spans three lines, so VIDEO, the set-up result and GPU must follow each
    // other directly in this order.
    EXPECT_NE(log.find("VIDEO aspect=1 ratio=2.000 refresh=0 hz=120 msaa=3 resolution=0.00 upscale2d=-1 "
                       "three_point=-1\nRO64 setup ok api=Vulkan\nGPU device=\"llvmpipe (LLVM 15.0.6, 256 bits)\" "
                       "type=cpu vendor=0x10005 "),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(" swap_textures="), std::string::npos) << log;
}

TEST_F(RO64ContextTest, WithoutADeviceTheSetUpFailsWithResultFour) {
    // The Vulkan loader keeps only drivers whose manifest name matches this filter. Nothing
    // matches, so no device is found, whatever is installed; TearDown restores the variable.
    environment.set("VK_LOADER_DRIVERS_SELECT", "nomatch");
    const std::string log = onGfxThread([](RO64Context& context) {
        EXPECT_FALSE(context.valid());
        EXPECT_EQ(context.get_setup_result(), guestos::renderer::RendererSetupResult::GraphicsDeviceNotFound);
        // The runtime would not go on; a stray call does nothing.
        const guestos::renderer::TaskRecordCopy task = graphics_task();
        context.send_dl(&task);
        context.update_screen();
    });
    EXPECT_NE(log.find("RO64 setup FAILED api=Vulkan\n"), std::string::npos) << log;
    EXPECT_EQ(log.find("GPU "), std::string::npos) << log;
    EXPECT_EQ(log.find("PROGRESS"), std::string::npos) << log;
}

TEST_F(RO64ContextTest, ProgressEverySixtyRetracesModeOnChange) {
    state.options.present_blocking = 1;   // every retrace reaches the renderer
    const std::string log = onGfxThread([this](RO64Context& context) {
        const guestos::renderer::TaskRecordCopy task = graphics_task();
        // 150 retraces pass the 60th and the 120th but not the 180th, hence exactly two PROGRESS
        // lines. One list is sent before each retrace, so the list count equals the retrace count
        // in both.
        for (uint32_t vi = 1; vi <= 150; vi++) {
            // Mode 1 for retraces 1 to 39, 3 for 40 to 99, then 1 again. The first value seen
            // counts as a change too, which makes three MODE lines, at 1, 40 and 100.
            rdram.write16(kGameModeAddress, vi < 40 ? 1 : (vi < 100 ? 3 : 1));
            state.polls = vi;
            context.send_dl(&task);
            context.update_screen();
        }
        EXPECT_EQ(context.presentSkips(), 0u);
        // The timer's index wraps at its size, so 150 updates leave it at the remainder; a skipped
        // retrace would leave it behind.
        EXPECT_EQ(context.application().screenUpdateTimer.index(), 150u % context.application().screenUpdateTimer.size());
    });
    const std::vector<std::string> progress = lines_starting(log, "PROGRESS");
    ASSERT_EQ(progress.size(), 2u) << log;
    // Only the beginning is compared, because the display-list time that follows differs from run
    // to run. The same goes for the t= value of the later MODE lines.
    EXPECT_EQ(progress[0].rfind("PROGRESS vi=60 display_lists=60 origin=00300280 hstart=006C02EC period=0 score=0-0 "
                                "polls=60 stats=0/0/0,0/0/0,0/0/0,0/0/0 dl_ms=",
                                0),
              0u)
        << progress[0];
    EXPECT_NE(progress[0].find(" present_skips=0 dl_races=0 procs=1/2"), std::string::npos) << progress[0];
    EXPECT_EQ(progress[1].rfind("PROGRESS vi=120 display_lists=120 ", 0), 0u) << progress[1];

    const std::vector<std::string> modes = lines_starting(log, "MODE");
    ASSERT_EQ(modes.size(), 3u) << log;
    EXPECT_EQ(modes[0], "MODE poll=1 vi=1 t=0.0 mode=1");
    EXPECT_EQ(modes[1].rfind("MODE poll=40 vi=40 t=", 0), 0u) << modes[1];
    EXPECT_NE(modes[1].find(" mode=3"), std::string::npos) << modes[1];
    EXPECT_EQ(modes[2].rfind("MODE poll=100 vi=100 t=", 0), 0u) << modes[2];
}

TEST_F(RO64ContextTest, DumpsTheListWhoseTimeHasCome) {
    const fs::path dump = folder / "dl.txt";
    const fs::path unopenable = folder / "missing" / "dl.txt";
    const std::string log = onGfxThread([&](RO64Context& context) {
        const guestos::renderer::TaskRecordCopy task = graphics_task();
        context.send_dl(&task);
        // Set after the first list, so the second one is dumped; the retrace in between makes its
        // header say VI 1.
        state.dueDump = dump.string();
        context.update_screen();
        context.send_dl(&task);
        // The parent folder does not exist, so the file cannot be opened. The request is still
        // logged, no file appears and the context carries on.
        state.dueDump = unopenable.string();
        context.send_dl(&task);
    });
    std::ifstream in(dump);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "# display list 2 (task data 0x80100000), VI 1\n" +
                        display_list_text(rdram.base(), kListAddress));
    EXPECT_NE(log.find("DLDUMP dl=2 " + dump.string() + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("DLDUMP dl=3 " + unopenable.string() + "\n"), std::string::npos) << log;
    EXPECT_FALSE(fs::exists(unopenable));
}

TEST_F(RO64ContextTest, WithWidescreenTheRewrittenListIsDumpedBesideTheGames) {
    state.options.widescreen = 1;
    set_widescreen_ratio(16.0 / 9.0);
    set_widescreen_enabled(true);
    // The frame is registered under the address that the task carries in word 12, before the list
    // is sent.
    begin_widescreen_frame(kListAddress);
    note_widescreen_floor(400);
    const fs::path dump = folder / "dl.txt";
    // Due before the first list and before any retrace, hence "display list 1" and "VI 0" in the
    // header.
    state.dueDump = dump.string();
    onGfxThread([](RO64Context& context) {
        const guestos::renderer::TaskRecordCopy task = graphics_task();
        context.send_dl(&task);
    });
    // A missing file reads as an empty string, so a dump that was not written fails the
    // comparisons below.
    const auto read = [](const fs::path& path) {
        std::ifstream in(path);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    EXPECT_EQ(read(dump), "# display list 1 (task data 0x80100000), VI 0\n" +
                              display_list_text(rdram.base(), kListAddress));
    const std::string rewritten = read(dump.string() + ".ws.txt");
    EXPECT_EQ(rewritten, display_list_text(rdram.base(), kWidescreenListAddress));
    // Guards against a plain copy: the list at the widescreen address must differ from the game's,
    // which itself stays unchanged.
    EXPECT_NE(rewritten, display_list_text(rdram.base(), kListAddress));
    EXPECT_EQ(read(dump.string() + ".calls.txt").rfind("# dispatcher calls of the last rewritten live frame", 0), 0u);
    int32_t camera = 0, clamp = 0, need = 0;
    take_widescreen_camera_counters(camera, clamp, need);
    // The 400 noted as the floor before the frame comes back as the camera counter.
    EXPECT_EQ(camera, 400);
    EXPECT_EQ(clamp, 64);
}

TEST_F(RO64ContextTest, ARaceDuringTheDelayIsReported) {
    state.options.dl_check = 1;
    // The write comes about 100 ms after the dump question, well inside this 400 ms wait.
    state.options.dl_delay_ms = 400;
    std::thread game;
    // The game thread writes a vertex while the renderer waits before processing.
    state.onDumpAsked = [&] {
        // The question comes with both lists, but only the first may start the thread: assigning
        // to a std::thread that is still joinable ends the process. It stays joinable until the
        // join after the run, even once its work is done.
        if (game.joinable()) return;
        game = std::thread([this] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            // The list loads 64 bytes for four vertices, 16 each, so this changes the second
            // vertex.
            rdram.write32(kVertexAddress + 16, 0x00640064);
        });
    };
    const std::string log = onGfxThread([](RO64Context& context) {
        const guestos::renderer::TaskRecordCopy task = graphics_task();
        context.send_dl(&task);
        EXPECT_EQ(context.raceListCount(), 1u);
        context.send_dl(&task);   // nothing changes this time
        EXPECT_EQ(context.raceListCount(), 1u);
    });
    game.join();
    const std::vector<std::string> races = lines_starting(log, "DLRACE");
    ASSERT_EQ(races.size(), 1u) << log;
    // Four bytes were written, but the report names the whole changed range: the 64-byte vertex
    // load at 200000.
    EXPECT_EQ(races[0], "DLRACE dl=1 lists=1 changed cmd=0 mtx=0 vtx=1 tex=0 other=0 bytes=64 ranges=3 at v@200000+64");
}

TEST_F(RO64ContextTest, WidescreenSwitchedOffAtRunTime) {
    state.options.aspect_mode = 1;
    state.options.widescreen = 1;
    set_widescreen_enabled(true);
    const std::string log = onGfxThread([this](RO64Context& context) {
        // Only the flag is raised here; options.widescreen is still 1, and the context itself sets
        // it to 0 during the retrace.
        state.widescreenChanged = 1;
        context.update_screen();
        const RO64::UserConfiguration& c = context.application().userConfig;
        EXPECT_EQ(c.aspectRatio, RO64::UserConfiguration::AspectRatio::Original);
        EXPECT_EQ(c.extAspectRatio, RO64::UserConfiguration::AspectRatio::Original);
        EXPECT_EQ(state.options.widescreen, 0);
        EXPECT_FALSE(widescreen_enabled());
        // The flag is cleared once handled, so a later retrace does not act on it again.
        EXPECT_EQ(state.widescreenChanged.load(), 0);
    });
    EXPECT_NE(log.find("WIDESCREEN off\n"), std::string::npos) << log;
}

// A recording device that can place samples, which lavapipe cannot: there an MSAA change
// has to rebuild the render targets with the new sample count.
class SampleLocationsInterface : public rhi_test::RecordingInterface {
public:
    std::unique_ptr<rhi::RenderDevice> createDevice(const std::string&) override {
        auto device = std::make_unique<rhi_test::RecordingDevice>();
        device->capabilities.sampleLocations = true;
        device->description.name = "Recording device";
        return device;
    }
};

TEST_F(RO64ContextTest, AnMsaaChangeChangesTheSampleCount) {
    RO64::Application::Seams seams;
    seams.renderInterfaceFactory = [](RO64::UserConfiguration::GraphicsAPI) {
        return std::unique_ptr<rhi::RenderInterface>(std::make_unique<SampleLocationsInterface>());
    };
    // No swap chain is made at all: this test looks only at the render targets' sample count, and
    // the context is valid without one.
    seams.swapChainFactory = [](rhi::RenderDevice*, rhi::RenderCommandQueue*, const rhi::RenderSwapChainDesc&) {
        return std::unique_ptr<rhi::RenderSwapChain>();
    };
    const std::string log = onGfxThread(
        [this](RO64Context& context) {
            ASSERT_TRUE(context.valid());
            // Asks the render target manager anew at each call, so the same lambda serves before
            // and after the change.
            auto samples = [&] {
                return context.application().sharedState->renderTargetManager.getMultisampling().sampleCount;
            };
            EXPECT_EQ(samples(), 1u);
            // Changing the option is not enough: the flag makes the next update_screen read it
            // again.
            state.options.msaa = 4;
            state.videoSettingsChanged = 1;
            context.update_screen();
            EXPECT_EQ(context.application().userConfig.antialiasing, RO64::UserConfiguration::Antialiasing::MSAA4X);
            EXPECT_EQ(samples(), 4u);
        },
        std::move(seams));
    EXPECT_NE(log.find("VIDEO changed msaa=4 resolution=0.00 upscale2d=-1 three_point=-1\n"), std::string::npos)
        << log;
}

} // namespace
