// The present path end to end: a picture in guest memory and the VI registers go through the
// application's screen update, the State and the present thread to the window.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include "ro64/hle/targets/render_target.h"
#include "ro64/render/application.h"
#include "ro64/render/render_hooks.h"
#include "ro64/render/vi_renderer.h"
#include "tests/render/application_fixture.h"
#include "tests/render/window_pixels.h"

namespace {

using RO64::SetupResult;
using RO64::UserConfiguration;
using render_test::ApplicationTest;

// The RGBA5551 gradient: red across, green down, blue from both, alpha set.
uint16_t gradientTexel(uint32_t x, uint32_t y) {
    // The divisors are the last column and row, so the scale reaches 31 exactly at x = 319 and y =
    // 239. Texel (160, 120) gives r = 4960 / 319 = 15, g = 3720 / 239 = 15 and b = (16 + 15) & 31
    // = 31, packed as 0x7BFF.
    const uint32_t r = x * 31 / 319;
    const uint32_t g = y * 31 / 239;
    const uint32_t b = (x / 10 + y / 8) & 31;
    return uint16_t(r << 11 | g << 6 | b << 1 | 1);
}

// Repeating the top three bits below the five makes the range end at full intensity: 31 becomes
// 248 | 7 = 255, 0 stays 0, and 15 becomes 120 | 3 = 123.
uint32_t expand5(uint32_t c) { return c << 3 | c >> 2; }

// The texel as 0xRRGGBB.
uint32_t gradientColor(uint32_t x, uint32_t y) {
    // The alpha bit is dropped. Texel (160, 120), 0x7BFF, comes out as 0x7B7BFF.
    const uint16_t t = gradientTexel(x, y);
    return expand5(t >> 11 & 31) << 16 | expand5(t >> 6 & 31) << 8 | expand5(t >> 1 & 31);
}

// Compares the three low bytes one by one, so that a rounding step in one channel cannot pass for
// a large difference in the whole number. The top byte is ignored.
bool near(uint32_t actual, uint32_t expected, int tolerance = 1) {
    for (int shift : {0, 8, 16}) {
        if (std::abs(int(actual >> shift & 0xFF) - int(expected >> shift & 0xFF)) > tolerance) {
            return false;
        }
    }
    return true;
}

// Each test puts a picture in guest memory or sets the VI registers, runs a retrace through the
// real application and then checks pixels, either read back from the window or from the offscreen
// chain's records.
class PresentPathTest : public ApplicationTest {
protected:
    // Rows are packed without padding, 640 bytes each, so texel (0, 1) lies at address + 640. The
    // 320 × 240 size has to match the mode the VI registers describe and the mapping in
    // expectedWindowPixel.
    void writeGradient(uint32_t address = FramebufferAddress) {
        for (uint32_t y = 0; y < 240; y++) {
            for (uint32_t x = 0; x < 320; x++) {
                rdram.write16(address + (y * 320 + x) * 2, gradientTexel(x, y));
            }
        }
    }

    // A failed setup is reported with EXPECT, so the application is returned to the caller all the
    // same. The seams are moved into it; left empty, as in the window test, none are replaced.
    std::unique_ptr<RO64::Application> startApplication(RO64::Application::Seams seams = {}) {
        auto app = makeApplication(std::move(seams));
        // Keeps what setup prints out of the test's output; the captured text is discarded. The
        // capture has to be closed before another starts, since GoogleTest allows one stdout
        // capturer at a time.
        testing::internal::CaptureStdout();
        const SetupResult result = app->setup();
        testing::internal::GetCapturedStdout();
        EXPECT_EQ(result, SetupResult::Success);
        return app;
    }

    // A retrace, and the present it wrote shown.
    static void retrace(RO64::Application& app) {
        app.updateScreen();
        // The counter is read after the update, so it names the newest present. The idle wait
        // comes second, so that the checks do not run while the present thread is still busy with
        // that entry.
        app.presentQueue->waitForPresented(app.state->presentCounter);
        app.presentQueue->waitForIdle();
    }

    // Window pixel (x, y) of a 1280 × 720 window showing the 320 × 240 picture: the texel,
    // or black beside it.
    static uint32_t expectedWindowPixel(uint32_t x, uint32_t y) {
        // The picture is scaled by 720 / 240 = 3 to 960 pixels wide, which leaves (1280 - 960) / 2
        // = 160 on each side. Columns 160 to 162 show texel 0 and column 1119 shows texel 959 / 3
        // = 319.
        if (x < 160 || x >= 1120) {
            return 0;
        }
        return gradientColor((x - 160) / 3, y / 3);
    }

    // The expected values hold for a 1280 × 720 output only, so a caller has to pass that size.
    static void expectPicture(const std::function<uint32_t(uint32_t, uint32_t)>& pixel, uint32_t width,
                              uint32_t height) {
        int wrong = 0;
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                const uint32_t actual = pixel(x, y) & 0xFFFFFF;
                const uint32_t expected = expectedWindowPixel(x, y);
                // The counter moves only on a mismatch, because && skips it for a matching pixel.
                // The first ten are printed and the rest only counted, which keeps a wholly wrong
                // picture from flooding the log.
                if (!near(actual, expected) && wrong++ < 10) {
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): " << std::hex << actual << " instead of "
                                  << expected;
                }
            }
        }
        EXPECT_EQ(wrong, 0);
    }
};

TEST_F(PresentPathTest, GradientInGuestMemoryIsShownInTheWindow) {
    writeGradient();
    showPicture();
    auto app = startApplication();
    ASSERT_NE(app->swapChain, nullptr);
    const rhi::RenderWindow& window = app->appWindow->getRenderWindow();
    ASSERT_NE(window.display, nullptr);
    ASSERT_TRUE(render_test::keepWindowContents(window));
    retrace(*app);
    ASSERT_EQ(app->presentThread->getPresentedId(), 1u);

    // The window shows what was presented once the X server has it.
    std::vector<uint32_t> pixels;
    // The centre pixel alone is polled, the first time without a delay. Running out of time is no
    // failure by itself: the loop ends and the full comparison below reports what the window
    // holds.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        if (!pixels.empty()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        pixels = render_test::readWindowPixels(window, 1280, 720);
        // Checked on every pass, since the loop's condition indexes the centre pixel.
        ASSERT_EQ(pixels.size(), 1280u * 720u);
    } while (!near(pixels[360 * 1280 + 640], expectedWindowPixel(640, 360)) &&
             std::chrono::steady_clock::now() < deadline);
    expectPicture([&](uint32_t x, uint32_t y) { return pixels[y * 1280 + x]; }, 1280, 720);
}

TEST_F(PresentPathTest, InvisibleViPresentsBlack) {
    auto app = startApplication(offscreenSeams(64, 48));
    showPicture();
    viRegisters[9] = 0;  // no horizontal start: the VI shows nothing
    retrace(*app);
    ASSERT_TRUE(offscreen->waitForPresents(1));
    const auto record = offscreen->records().back();
    for (uint32_t y = 0; y < 48; y++) {
        for (uint32_t x = 0; x < 64; x++) {
            // Alpha is compared here too, unlike in the picture tests: the black has to be opaque.
            ASSERT_EQ(record.pixel(x, y), 0xFF000000u) << x << ", " << y;
        }
    }
}

TEST_F(PresentPathTest, ForcedRamOutputShowsGuestMemoryOverARenderTarget) {
    writeGradient();
    showPicture();
    auto app = startApplication(offscreenSeams(1280, 720));
    // The framebuffer has a render target of its own, all black.
    RO64::PipelineSharedState& shared = *app->sharedState;
    // Both lookups use the address the VI shows, width 320 and the same pixel size, so that the
    // present finds this target for the guest's framebuffer.
    shared.framebufferManager.get(FramebufferAddress, 2, 320, 240);
    RO64::RenderTarget* target = shared.renderTargetManager.get({FramebufferAddress, 320, 2, 1}, true);
    {
        // The block closes the execution before the retrace, after which the present thread
        // records with this same worker.
        RO64::RenderWorkerExecution execution(app->presentGraphicsWorker.get());
        target->setup(app->presentGraphicsWorker.get(), 320, 240);
        target->clearColor(app->presentGraphicsWorker.get());
    }
    retrace(*app);
    ASSERT_TRUE(offscreen->waitForPresents(1));
    // The gradient would give 0x7B7BFF at the centre, so black proves that the render target was
    // shown and not guest memory.
    EXPECT_EQ(offscreen->records().back().pixel(640, 360) & 0xFFFFFF, 0u);

    app->toggleDebugOption(2);
    // The same registers: a forced update writes the present all the same.
    app->state->updateScreen(app->hostBindings.readVIRegisters(), true);
    app->presentQueue->waitForPresented(app->state->presentCounter);
    app->presentQueue->waitForIdle();
    // The count runs from the start of the chain, so two means the forced update's present has
    // arrived and the last record belongs to it.
    ASSERT_TRUE(offscreen->waitForPresents(2));
    const auto record = offscreen->records().back();
    expectPicture([&](uint32_t x, uint32_t y) { return record.pixel(x, y); }, 1280, 720);
}

// The picture's upload is recorded with its frame: when no frame can be drawn it is still
// submitted on its own, and the next retrace records afresh.
TEST_F(PresentPathTest, RamPictureWhoseFrameCouldNotBeAcquiredLeavesNothingOpen) {
    writeGradient();
    showPicture();
    auto app = startApplication(offscreenSeams(1280, 720));
    // Just one acquire fails. The retrace must still return, which shows that an entry whose frame
    // was not drawn is released to its waiters, while the chain counts no present.
    offscreen->failingAcquires = 1;
    retrace(*app);
    EXPECT_EQ(offscreen->presentCount(), 0u);
    // The registers have not changed since the failed frame, so the update is forced to get a new
    // entry written.
    app->state->updateScreen(app->hostBindings.readVIRegisters(), true);
    app->presentQueue->waitForPresented(app->state->presentCounter);
    app->presentQueue->waitForIdle();
    ASSERT_TRUE(offscreen->waitForPresents(1));
    const auto record = offscreen->records().back();
    expectPicture([&](uint32_t x, uint32_t y) { return record.pixel(x, y); }, 1280, 720);
}

TEST_F(PresentPathTest, GammaBitChangesTheShownColour) {
    writeGradient();
    showPicture();
    viRegisters[0] |= 0x8;
    auto app = startApplication(offscreenSeams(1280, 720));
    retrace(*app);
    ASSERT_TRUE(offscreen->waitForPresents(1));
    const uint32_t shown = offscreen->records().back().pixel(640, 360) & 0xFFFFFF;
    const uint32_t linear = expectedWindowPixel(640, 360);
    uint32_t expected = 0;
    for (int shift : {0, 8, 16}) {
        const double c = double(linear >> shift & 0xFF) / 255.0;
        // With the centre texel 0x7B7BFF, red and green go from 123 to 255 × (123 / 255)^(1 /
        // 2.2), about 183, and blue stays 255.
        expected |= uint32_t(std::lround(std::pow(c, 1.0 / 2.2) * 255.0)) << shift;
    }
    EXPECT_TRUE(near(shown, expected)) << std::hex << shown << " instead of " << expected;
    // Without this, a tolerance set too wide could let an uncorrected picture through; here red
    // and green have to move by about 60.
    EXPECT_FALSE(near(shown, linear));
}

// The draw hook's red square, recorded into the present's own list.
void drawRedSquare(rhi::RenderCommandList* list, rhi::RenderFramebuffer* framebuffer) {
    // The clear acts on the bound framebuffer, so the binding comes first. The rectangle keeps it
    // to the top left 32 × 32 pixels, inside the left black bar.
    list->setFramebuffer(framebuffer);
    const rhi::RenderRect square = {0, 0, 32, 32};
    list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, &square, 1);
}

TEST_F(PresentPathTest, DrawHookLandsOverTheViImageInTheSamePresent) {
    RO64::setRenderHooks(nullptr, &drawRedSquare, nullptr);
    writeGradient();
    showPicture();
    auto app = startApplication(offscreenSeams(1280, 720));
    retrace(*app);
    ASSERT_TRUE(offscreen->waitForPresents(1));
    // The hooks are set through a free function and not on the application, so they are taken back
    // here to keep the square out of later tests.
    RO64::setRenderHooks(nullptr, nullptr, nullptr);
    const auto record = offscreen->records().back();
    // The hook draws into the present's own frame and must not cause a second one.
    EXPECT_EQ(offscreen->presentCount(), 1u);
    EXPECT_EQ(record.pixel(10, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(record.pixel(40, 10) & 0xFFFFFF, 0u);  // the black bar
    EXPECT_TRUE(near(record.pixel(640, 360) & 0xFFFFFF, expectedWindowPixel(640, 360)));
}

TEST_F(PresentPathTest, ViSetIsKeptForTheLinearSamplerAndRebuiltForNearest) {
    auto app = startApplication(offscreenSeams(64, 48));
    RO64::VIRenderer renderer;
    RO64::RenderWorker* worker = app->presentGraphicsWorker.get();
    const rhi::RenderTexture* targetTexture = offscreen->getTexture(0);
    ASSERT_TRUE(offscreen->resize());
    // Asked for again after the resize, so that the framebuffer is built on the texture the chain
    // holds from then on.
    targetTexture = offscreen->getTexture(0);
    rhi::RenderFramebufferDesc framebufferDesc;
    framebufferDesc.colorAttachments = &targetTexture;
    framebufferDesc.colorAttachmentsCount = 1;
    auto framebuffer = app->device->createFramebuffer(framebufferDesc);
    RO64::RenderTarget source(0, RO64::RenderTarget::ColorUsage, {}, false);
    {
        RO64::RenderWorkerExecution execution(worker);
        source.setup(worker, 16, 16);
        source.clearColor(worker);
    }
    RO64::Present entry;
    entry.vi = render_test::ntsc320();
    std::vector<const void*> sets;
    // The order matters: the first two filterings are expected to share one descriptor set, and
    // Nearest comes last to force a new one. A single renderer serves all three, since the set is
    // kept inside it.
    for (UserConfiguration::Filtering filtering :
         {UserConfiguration::Filtering::Linear, UserConfiguration::Filtering::AntiAliasedPixelScaling,
          UserConfiguration::Filtering::Nearest}) {
        RO64::RenderWorkerExecution execution(worker);
        // Before the pass the chain's texture has to be writable as a colour target and the source
        // readable by the shader.
        const rhi::RenderTextureBarrier barriers[] = {
            {offscreen->getTexture(0), rhi::RenderTextureLayout::COLOR_WRITE},
            {source.readTexture(), rhi::RenderTextureLayout::SHADER_READ}};
        worker->commandList->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, barriers, 2);
        worker->commandList->setFramebuffer(framebuffer.get());
        RO64::VIRenderer::RenderParams params;
        params.device = app->device.get();
        params.commandList = worker->commandList.get();
        params.texture = source.readTexture();
        params.windowWidth = 64;
        params.windowHeight = 48;
        params.shaderLibrary = app->shaderLibrary.get();
        params.textureWidth = 16;
        params.textureHeight = 16;
        params.filtering = filtering;
        params.present = &entry;
        renderer.render(params);
        sets.push_back(renderer.getDescriptorSet());
    }
    // The sets are compared by address: equal pointers mean the set was reused.
    EXPECT_EQ(sets[0], sets[1]);
    EXPECT_NE(sets[1], sets[2]);
}

} // namespace

// What the application did with the inspector it was given.
struct InspectorLog {
    // The counts live outside the inspector, so they can still be read after it is destroyed and
    // add up over several inspectors.
    int created = 0;
    int destroyed = 0;
    int draws = 0;
    std::vector<Uint32> events;
    bool takes = false;       // the GUI wants every event
    bool dialogOpen = false;  // a file dialog holds the window's input
};

class RecordingInspector : public RO64::RendererInspector {
public:
    explicit RecordingInspector(InspectorLog& log_) : log(log_) { log.created++; }
    ~RecordingInspector() override { log.destroyed++; }
    void setIniFilename(const std::filesystem::path&) override {}
    void draw(rhi::RenderCommandList*) override { log.draws++; }
    bool handleSdlEvent(const SDL_Event& event) override {
        log.events.push_back(event.type);
        return log.takes;
    }

private:
    // Held by reference and written to by the destructor, so the log has to outlive every
    // inspector. The test ends the application while its log still exists.
    InspectorLog& log;
};

TEST_F(PresentPathTest, F1TogglesTheInspectorWhichSeesEventsFirstAndIsDrawnEachPresent) {
    showPicture();
    RO64::Application::Seams seams = offscreenSeams(64, 48);
    auto app = startApplication(std::move(seams));
    InspectorLog log;
    // Replaces the factory after setup and before the first F1, so that opening the inspector
    // makes the recording one.
    app->inspectorServices.create = [&log](rhi::RenderDevice* device, rhi::RenderSwapChain* swapChain,
                                           UserConfiguration::GraphicsAPI, SDL_Window*) {
        EXPECT_NE(device, nullptr);
        EXPECT_NE(swapChain, nullptr);
        return std::make_unique<RecordingInspector>(log);
    };
    app->inspectorServices.fileDialogOpen = [&log] { return log.dialogOpen; };
    app->userConfig.developerMode = true;
    // The event is zeroed and only its type and scancode are filled in, so the filter has to
    // recognise F1 by scancode.
    const auto key = [](SDL_Scancode scancode) {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.keysym.scancode = scancode;
        return event;
    };
    SDL_Event f1 = key(SDL_SCANCODE_F1);
    SDL_Event a = key(SDL_SCANCODE_A);

    // No inspector exists yet, so this key is neither taken nor logged. The F1 that follows is
    // taken by the toggle.
    EXPECT_FALSE(app->filterSdlEvent(&a));
    EXPECT_TRUE(app->filterSdlEvent(&f1));
    EXPECT_EQ(log.created, 1);
    EXPECT_TRUE(app->inspectorOpened);
    retrace(*app);
    ASSERT_TRUE(offscreen->waitForPresents(1));
    EXPECT_EQ(log.draws, 1);

    // The inspector is offered each event first; what it takes goes no further.
    EXPECT_FALSE(app->filterSdlEvent(&a));
    log.takes = true;
    EXPECT_TRUE(app->filterSdlEvent(&a));
    EXPECT_TRUE(app->filterSdlEvent(&f1));
    EXPECT_EQ(log.destroyed, 0) << "F1 taken by the GUI toggles nothing";
    // The three are A, A and F1, all sent since the inspector opened. The first A and the F1 that
    // opened it came too early to be logged.
    EXPECT_EQ(log.events.size(), 3u);

    // While a file dialog is up, the GUI gets nothing and the keys do nothing.
    log.dialogOpen = true;
    // The log still says that the GUI takes everything, so a false result here shows that the
    // event never reached it.
    EXPECT_FALSE(app->filterSdlEvent(&f1));
    EXPECT_EQ(log.events.size(), 3u);
    EXPECT_EQ(log.destroyed, 0);

    log.dialogOpen = false;
    log.takes = false;
    // With the GUI taking nothing, F1 passes through to the toggle and closes the inspector; the
    // next F1 makes a second one.
    EXPECT_TRUE(app->filterSdlEvent(&f1));
    EXPECT_EQ(log.destroyed, 1);
    EXPECT_EQ(app->presentThread->inspector, nullptr);
    EXPECT_TRUE(app->filterSdlEvent(&f1));
    EXPECT_EQ(log.created, 2);
    app->end();
    EXPECT_EQ(log.destroyed, 2) << "the present thread's stop destroys an open inspector";
}
