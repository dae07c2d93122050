// The inspector on the renderer's Vulkan device: its GUI context beside another one (the
// in-game menu's), its frames drawn into a window's swap chain, and its input.
#include "ro64/tools/inspector/inspector.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "imgui.h"
#include "platform/gui_lock.h"
#include "rhi/render_window.h"
#include "tests/render/window_pixels.h"
#include "tests/rhi/vulkan_test_device.h"

namespace {

using RO64::Inspector;
using RO64::UserConfiguration;

// Sets up an X11 window, a swap chain on the base fixture's device and a second GUI context that
// plays the menu. Tests make their own inspector on top and check that the menu's context is left
// as it was.
class InspectorVkTest : public rhi_test::VulkanDeviceTest {
protected:
    void SetUp() override {
        // Skips before anything is created. TearDown still runs after a skip, which is why it
        // checks its pointers for null.
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        }
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("inspector", 0, 0, Width, Height, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        const rhi::RenderWindow native = rhi::renderWindowFromSDL(window);
        ASSERT_NE(native.display, nullptr) << "SDL runs on X11";
        ASSERT_TRUE(render_test::keepWindowContents(native));
        VulkanDeviceTest::SetUp();
        // A failed ASSERT in the base's SetUp returns from that function only, so the failure has
        // to be looked for here before device is used.
        if (HasFatalFailure()) {
            return;
        }
        queue = device->createCommandQueue(rhi::RenderCommandListType::DIRECT);
        list = queue->createCommandList();
        fence = device->createCommandFence();
        acquired = device->createCommandSemaphore();
        rhi::RenderSwapChainDesc desc;
        desc.window = native;
        desc.format = rhi::RenderFormat::B8G8R8A8_UNORM;
        // Two textures are a request; the loop below goes by the count the swap chain reports.
        desc.textureCount = 2;
        swapChain = queue->createSwapChain(desc);
        ASSERT_NE(swapChain, nullptr);
        // The framebuffers below refer to the swap chain's textures, so a pending resize has to be
        // done before they are made.
        if (swapChain->needsResize()) {
            ASSERT_TRUE(swapChain->resize());
        }
        // Framebuffers and semaphores are stored by texture index, the same index that
        // acquireTexture returns in present().
        for (uint32_t i = 0; i < swapChain->getTextureCount(); i++) {
            const rhi::RenderTexture* attachment = swapChain->getTexture(i);
            rhi::RenderFramebufferDesc framebufferDesc;
            framebufferDesc.colorAttachments = &attachment;
            framebufferDesc.colorAttachmentsCount = 1;
            framebuffers.push_back(device->createFramebuffer(framebufferDesc));
            rendered.push_back(device->createCommandSemaphore());
        }
        // The in-game menu's context, current before the inspector comes.
        std::lock_guard lock(platform::gui_lock());
        menu = ImGui::CreateContext();
        // CreateContext switches to the new context only when none is current, so the menu is made
        // current explicitly.
        ImGui::SetCurrentContext(menu);
        // Without a file name the GUI does not write its settings file into the working directory.
        ImGui::GetIO().IniFilename = nullptr;
        // A new context starts with the dark colours. The light ones make the menu's style
        // distinct, so that expectMenuUntouched() can notice a style set on the wrong context.
        ImGui::StyleColorsLight();
        menuTitleColor = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
    }

    void releaseObjects() override {
        // Goes from the dependent objects to what they depend on: the framebuffers use the swap
        // chain's textures, and the swap chain and the command list were made by the queue, which
        // goes last.
        framebuffers.clear();
        rendered.clear();
        swapChain.reset();
        acquired.reset();
        fence.reset();
        list.reset();
        queue.reset();
    }

    void TearDown() override {
        // The base tears down first, while the window still exists, because the swap chain was
        // created for that window.
        VulkanDeviceTest::TearDown();
        // Null when SetUp was skipped or failed before it made the menu's context.
        if (menu != nullptr) {
            std::lock_guard lock(platform::gui_lock());
            ImGui::DestroyContext(menu);
        }
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    std::unique_ptr<Inspector> makeInspector() {
        // The inspector gets plain pointers to the device, swap chain and window, so it must be
        // gone before TearDown. A local of the test body is.
        return std::make_unique<Inspector>(device.get(), swapChain.get(), UserConfiguration::GraphicsAPI::Vulkan,
                                           window);
    }

    // The menu is current and keeps its own look and no backend of the inspector's.
    void expectMenuUntouched() {
        std::lock_guard lock(platform::gui_lock());
        // Holds outside a frame only: between newFrame() and endFrame() the inspector's own
        // context is current.
        EXPECT_EQ(ImGui::GetCurrentContext(), menu);
        const ImVec4 title = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
        EXPECT_EQ(title.x, menuTitleColor.x);
        EXPECT_EQ(title.z, menuTitleColor.z);
        // A backend set up while the menu was current would have left its data here.
        EXPECT_EQ(ImGui::GetIO().BackendRendererUserData, nullptr);
        EXPECT_EQ(ImGui::GetIO().BackendPlatformName, nullptr);
    }

    // One present of the next swap-chain image: a grey clear, then the inspector's frame.
    void present(Inspector& inspector) {
        uint32_t index = 0;
        // On failure the ASSERT leaves present() only; the calling test goes on with the failure
        // recorded.
        ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
        rhi::RenderTexture* texture = swapChain->getTexture(index);
        list->begin();
        // The image has to be in the colour layout before the clear and the inspector's draw write
        // to it, and in the present layout before it is shown.
        const rhi::RenderTextureBarrier toColor = {texture, rhi::RenderTextureLayout::COLOR_WRITE};
        list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffers[index].get());
        // 0.25 * 255 is 63.75, which is stored as 64 or 0x40. The pixel test looks for this grey
        // outside the window.
        list->clearColor(0, {0.25f, 0.25f, 0.25f, 1.0f});
        // Draws into the framebuffer bound above. Coming after the clear, the GUI lies over the
        // grey.
        inspector.draw(list.get());
        const rhi::RenderTextureBarrier toPresent = {texture, rhi::RenderTextureLayout::PRESENT};
        list->barriers(rhi::RenderBarrierStage::GRAPHICS, nullptr, 0, &toPresent, 1);
        list->end();
        const rhi::RenderCommandList* lists[] = {list.get()};
        // The GPU waits until the image is acquired and signals this image's semaphore, which the
        // present then waits for.
        rhi::RenderCommandSemaphore* waits[] = {acquired.get()};
        rhi::RenderCommandSemaphore* signals[] = {rendered[index].get()};
        ASSERT_EQ(queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get()),
                  rhi::RenderQueueResult::SUCCESS);
        // Waiting here lets the next call reuse the one command list, the fence and the acquired
        // semaphore.
        queue->waitForCommandFence(fence.get());
        EXPECT_TRUE(swapChain->present(index, signals, 1));
    }

    static constexpr int Width = 640;
    static constexpr int Height = 480;
    SDL_Window* window = nullptr;
    std::unique_ptr<rhi::RenderCommandQueue> queue;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderCommandFence> fence;
    std::unique_ptr<rhi::RenderCommandSemaphore> acquired;
    // One for each swap-chain image: the fence covers the drawing but not the present, which may
    // still be waiting for its semaphore when the next image is drawn.
    std::vector<std::unique_ptr<rhi::RenderCommandSemaphore>> rendered;
    std::unique_ptr<rhi::RenderSwapChain> swapChain;
    std::vector<std::unique_ptr<rhi::RenderFramebuffer>> framebuffers;
    ImGuiContext* menu = nullptr;
    ImVec4 menuTitleColor;
};

TEST_F(InspectorVkTest, CreateAndDestroyLeaveTheMenuContextAlone) {
    // Repeated so that something one inspector leaves behind can show up in the life of the next.
    for (int cycle = 0; cycle < 20; cycle++) {
        SCOPED_TRACE(cycle);
        auto inspector = makeInspector();
        EXPECT_TRUE(inspector->canDraw());
        EXPECT_NE(inspector->getContext(), menu);
        expectMenuUntouched();
        // A frame and a draw in between change nothing for the menu either.
        inspector->newFrame();
        EXPECT_EQ(ImGui::GetCurrentContext(), inspector->getContext());
        // Set on the inspector's context, which is current here; otherwise destroying that context
        // could write a settings file.
        ImGui::GetIO().IniFilename = nullptr;
        inspector->endFrame();
        present(*inspector);
        expectMenuUntouched();
        inspector.reset();
        expectMenuUntouched();
    }
}

TEST_F(InspectorVkTest, FramesOfAWindowAreDrawnIntoThePresentPass) {
    auto inspector = makeInspector();
    ImVec4 title;
    // Far more frames than the two images asked for, so the images are used again and again. Only
    // what is on screen after the last frame is read back.
    for (int frame = 0; frame < 60; frame++) {
        inspector->newFrame();
        ImGui::SetNextWindowPos(ImVec2(40, 60), ImGuiCond_Always);
        ImGui::SetNextWindowSize(ImVec2(300, 200), ImGuiCond_Always);
        ImGui::Begin("Test window");
        ImGui::Text("frame %d", frame);
        // Taken inside the frame, while the style is the inspector's and not the menu's.
        title = ImGui::GetStyle().Colors[ImGuiCol_TitleBgActive];
        ImGui::End();
        inspector->endFrame();
        present(*inspector);
    }
    const std::vector<uint32_t> pixels =
        render_test::readWindowPixels(rhi::renderWindowFromSDL(window), Width, Height);
    ASSERT_EQ(pixels.size(), size_t(Width * Height));
    const auto channel = [](uint32_t pixel, int shift) { return int(pixel >> shift & 0xFF); };
    // Rounded to the nearest of 0..255; the checks below still allow a difference of 2.
    const int expected[3] = {int(title.x * 255.0f + 0.5f), int(title.y * 255.0f + 0.5f),
                             int(title.z * 255.0f + 0.5f)};
    // Inside the title bar right of its text, and outside the window.
    for (int x : {160, 250, 330}) {
        // The window covers x 40 to 340 and y 60 to 260, so row 66 is six pixels below its top
        // edge. For x = 160 the index is 66 * 640 + 160 = 42400.
        const uint32_t pixel = pixels[size_t(66) * Width + size_t(x)];
        SCOPED_TRACE(x);
        EXPECT_NEAR(channel(pixel, 16), expected[0], 2);
        EXPECT_NEAR(channel(pixel, 8), expected[1], 2);
        EXPECT_NEAR(channel(pixel, 0), expected[2], 2);
    }
    // The point (500, 400) is outside the window and must still have the clear colour. The mask
    // drops the top byte, which holds no colour.
    EXPECT_EQ(pixels[size_t(400) * Width + 500] & 0xFFFFFF, 0x404040u);
    expectMenuUntouched();
}

SDL_Event keyEvent(Uint32 type, SDL_Scancode scancode) {
    SDL_Event event = {};
    event.type = type;
    event.key.keysym.scancode = scancode;
    event.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    return event;
}

TEST_F(InspectorVkTest, AKeyEventIsPressedInTheNextFrame) {
    auto inspector = makeInspector();
    inspector->handleSdlEvent(keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F4));
    inspector->newFrame();
    // Keys are looked up by SDL scancode, without a translation to GUI key names.
    EXPECT_TRUE(ImGui::IsKeyPressed(SDL_SCANCODE_F4));
    inspector->endFrame();
    inspector->newFrame();
    // The false turns off key repeat, which could otherwise report a held key as pressed again.
    EXPECT_FALSE(ImGui::IsKeyPressed(SDL_SCANCODE_F4, false)) << "held, not pressed again";
    EXPECT_TRUE(ImGui::IsKeyDown(SDL_SCANCODE_F4));
    inspector->endFrame();
    // Queued together with both F2 events, yet F4 is up in the very next frame: a release is held
    // back only if its own press has not been seen yet.
    inspector->handleSdlEvent(keyEvent(SDL_KEYUP, SDL_SCANCODE_F4));
    // Pressed and released between two frames: the frame still sees the press.
    inspector->handleSdlEvent(keyEvent(SDL_KEYDOWN, SDL_SCANCODE_F2));
    inspector->handleSdlEvent(keyEvent(SDL_KEYUP, SDL_SCANCODE_F2));
    inspector->newFrame();
    EXPECT_FALSE(ImGui::IsKeyDown(SDL_SCANCODE_F4));
    EXPECT_TRUE(ImGui::IsKeyPressed(SDL_SCANCODE_F2));
    inspector->endFrame();
    inspector->newFrame();
    // The F2 release held back from the frame before arrives now, with no new event.
    EXPECT_FALSE(ImGui::IsKeyDown(SDL_SCANCODE_F2));
    inspector->endFrame();
    expectMenuUntouched();
}

TEST_F(InspectorVkTest, EventsAreTakenByWhatTheGuiWants) {
    auto inspector = makeInspector();
    // Two frames: a capture asked for in one frame holds from the next.
    const auto frames = [&](bool keyboard, bool mouse) {
        // The captures are asked for anew in both frames, so what the previous case wanted does
        // not carry over.
        for (int i = 0; i < 2; i++) {
            inspector->newFrame();
            ImGui::CaptureKeyboardFromApp(keyboard);
            ImGui::CaptureMouseFromApp(mouse);
            inspector->endFrame();
        }
    };
    SDL_Event motion = {};
    motion.type = SDL_MOUSEMOTION;
    SDL_Event buttonDown = {};
    buttonDown.type = SDL_MOUSEBUTTONDOWN;
    buttonDown.button.button = SDL_BUTTON_LEFT;
    SDL_Event buttonUp = buttonDown;
    buttonUp.type = SDL_MOUSEBUTTONUP;
    SDL_Event wheel = {};
    wheel.type = SDL_MOUSEWHEEL;
    wheel.wheel.y = 1;
    SDL_Event focus = {};
    focus.type = SDL_WINDOWEVENT;
    focus.window.event = SDL_WINDOWEVENT_FOCUS_GAINED;
    SDL_Event text = {};
    text.type = SDL_TEXTINPUT;
    text.text.text[0] = 'a';
    // The keyboard and mouse fields say what the GUI asks to capture, and taken is the result
    // expected from handleSdlEvent().
    struct Case {
        const char* name;
        SDL_Event event;
        bool keyboard;
        bool mouse;
        bool taken;
    };
    // Where the GUI does not want the event's own device, it wants the other one, so mixing up the
    // two flags would fail. The events that are passed on are tried with both wanted.
    const Case cases[] = {
        {"key down, GUI wants the keyboard", keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A), true, false, true},
        {"key up, GUI wants the keyboard", keyEvent(SDL_KEYUP, SDL_SCANCODE_A), true, false, true},
        {"key down, GUI does not", keyEvent(SDL_KEYDOWN, SDL_SCANCODE_A), false, true, false},
        {"button down, GUI wants the mouse", buttonDown, false, true, true},
        {"wheel, GUI wants the mouse", wheel, false, true, true},
        {"button down, GUI does not", buttonDown, true, false, false},
        {"motion is passed on", motion, true, true, false},
        {"button up is passed on", buttonUp, true, true, false},
        {"a window event is passed on", focus, true, true, false},
        {"text is passed on", text, true, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        frames(c.keyboard, c.mouse);
        // True means that the GUI keeps the event and the application should not act on it.
        EXPECT_EQ(inspector->handleSdlEvent(c.event), c.taken);
    }
    // Window messages have an entry point of their own. This one is not taken, although the last
    // case left both captures on.
    EXPECT_FALSE(inspector->handleWindowMessage(0x100, 0x70, 0));
    expectMenuUntouched();
}

} // namespace
