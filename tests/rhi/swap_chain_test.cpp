/*
 * Drives a swap chain against a live X11 window and reads pixels back from the X server to see
 * whether presented colours arrive. The fixture opens an SDL window, then the device, and each
 * test makes a swap chain that has no native object until its first resize. A frame runs acquire,
 * record, submit, present and fence wait, with two semaphores ordering the steps on the GPU and
 * one command list reused throughout. Framebuffers gather in the fixture and must be dropped
 * before a resize replaces the images they refer to. Without an X display the tests are skipped.
 */
#include <gtest/gtest.h>

#include <SDL2/SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

#include "injected_vulkan_call.h"
#include "render_test_fixture.h"
#include "rhi/vulkan/vulkan_swap_chain.h"
#include "rhi/vulkan/vulkan_texture.h"

using namespace rhi;
using rhi_test::RenderTest;

// SDL's start-up leaves a D-Bus buffer behind (not this program's): leak checks of the
// AddressSanitizer build pass over it.
extern "C" const char* __lsan_default_suppressions() {
    // The sanitizer runtime finds this hook by its plain name, hence the C linkage. The pattern
    // matches leaks whose allocation stack passes through that library; other leaks are still
    // reported.
    return "leak:libdbus-1.so\n";
}

namespace {

class SwapChainTest : public RenderTest {
protected:
    // A skip or a failed assertion here returns early and gtest then leaves out the test body, but
    // TearDown still runs, so the members start out null and the window is checked before it is
    // destroyed.
    void SetUp() override {
        if (std::getenv("DISPLAY") == nullptr) {
            GTEST_SKIP() << "no X display (run under xvfb-run)";
        }
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        window = SDL_CreateWindow("rhi swap chain", 0, 0, 320, 240, SDL_WINDOW_SHOWN);
        ASSERT_NE(window, nullptr) << SDL_GetError();
        settle();
        RenderTest::SetUp();
        // A fatal failure inside the base SetUp returns only from that function, so it has to be
        // asked for here before the device is used.
        if (HasFatalFailure()) {
            return;
        }
        acquired = device->createCommandSemaphore();
        rendered = device->createCommandSemaphore();
    }

    // Releases in dependency order: framebuffers before the swap chain whose images they use, and
    // the swap chain before the base class resets the queue that created it.
    void releaseObjects() override {
        framebuffers.clear();
        swapChain.reset();
        acquired.reset();
        rendered.reset();
        RenderTest::releaseObjects();
    }

    // The base teardown comes first because the swap chain presents to this window; destroying the
    // window earlier would pull it from under a live swap chain.
    void TearDown() override {
        RenderTest::TearDown();
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        SDL_Quit();
    }

    // Lets the X server and SDL catch up with window changes.
    void settle() {
        // One round is not enough to rely on, since a size change travels to the X server and
        // comes back as events. Passing False to XSync keeps queued events, so the next
        // SDL_PumpEvents can still read them.
        const RenderWindow native = renderWindowFromSDL(window);
        for (int i = 0; i < 10; i++) {
            SDL_PumpEvents();
            if (native.display != nullptr) {
                XSync(native.display, False);
            }
        }
    }

    // Only describes and creates the object; callers have to resize it before they acquire an
    // image.
    void makeSwapChain(bool usePresentWait = false) {
        RenderSwapChainDesc desc;
        desc.window = renderWindowFromSDL(window);
        ASSERT_NE(desc.window.display, nullptr) << "SDL runs on X11";
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.usePresentWait = usePresentWait;
        desc.maxFrameLatency = 1;
        swapChain = queue->createSwapChain(desc);
    }

    // Clears the next image to a colour and presents it.
    bool presentColor(RenderColor color) {
        // Returns false without recording or submitting if no image could be acquired. Otherwise
        // the submission waits on acquired and signals rendered, and the present waits on
        // rendered, so the image is shown only after the clear has run.
        uint32_t index = 0;
        if (!swapChain->acquireTexture(acquired.get(), &index)) {
            return false;
        }
        RenderTexture* texture = swapChain->getTexture(index);
        const RenderTexture* attachments[] = {texture};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        // The framebuffer is stored, not local, because the GPU uses it after the list is
        // submitted. The vector grows by one entry per frame until a test or the teardown clears
        // it.
        framebuffers.push_back(device->createFramebuffer(framebufferDesc));
        list->begin();
        const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
        list->setFramebuffer(framebuffers.back().get());
        list->clearColor(0, color);
        // The image has to be in the present layout before it is handed over, so this barrier
        // follows the clear.
        const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
        list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
        list->end();
        const RenderCommandList* lists[] = {list.get()};
        RenderCommandSemaphore* waits[] = {acquired.get()};
        RenderCommandSemaphore* signals[] = {rendered.get()};
        queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
        const bool presented = swapChain->present(index, signals, 1);
        // The wait happens even if the present failed, so the shared command list and fence are
        // free again for the next call.
        queue->waitForCommandFence(fence.get());
        return presented;
    }

    // The window's pixel at (x, y) as the X server has it, 0xRRGGBB.
    unsigned long windowPixel(int x, int y) {
        const RenderWindow native = renderWindowFromSDL(window);
        XSync(native.display, False);
        XImage* image = XGetImage(native.display, native.window, x, y, 1, 1, AllPlanes, ZPixmap);
        if (image == nullptr) {
            // All bits set can never equal a colour, because real pixels are masked to 24 bits
            // below; a failed read thus counts as a mismatch and polling goes on.
            return ~0ul;
        }
        const unsigned long pixel = XGetPixel(image, 0, 0) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }

    // Presentation may complete after the submission; poll the window for a while.
    bool windowShows(unsigned long color, int x, int y) {
        // Sleeps 50 ms after each mismatch, so a colour that never arrives costs at least 5
        // seconds (100 x 50 ms), while a match returns at once.
        for (int attempt = 0; attempt < 100; attempt++) {
            if (windowPixel(x, y) == color) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    SDL_Window* window = nullptr;
    std::unique_ptr<RenderSwapChain> swapChain;
    std::unique_ptr<RenderCommandSemaphore> acquired;
    std::unique_ptr<RenderCommandSemaphore> rendered;
    std::vector<std::unique_ptr<RenderFramebuffer>> framebuffers;
};

} // namespace

TEST_F(SwapChainTest, PresentedClearReachesTheWindow) {
    makeSwapChain();
    EXPECT_TRUE(swapChain->isEmpty()) << "no native swap chain before the first resize";
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 320u);
    EXPECT_EQ(swapChain->getHeight(), 240u);
    EXPECT_GE(swapChain->getTextureCount(), 2u);
    EXPECT_TRUE(swapChain->isVsyncEnabled());

    ASSERT_TRUE(presentColor({1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(windowShows(0xFF0000, 160, 120)) << std::hex << windowPixel(160, 120);
    ASSERT_TRUE(presentColor({0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_TRUE(windowShows(0x0000FF, 10, 10)) << std::hex << windowPixel(10, 10);
}

TEST_F(SwapChainTest, ResizedWindowIsNoticedAndFollowed) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    ASSERT_TRUE(presentColor({0.0f, 1.0f, 0.0f, 1.0f}));
    SDL_SetWindowSize(window, 400, 300);
    settle();
    EXPECT_TRUE(swapChain->needsResize());
    // The fence covers the submitted commands but not the present, so the whole device is idled
    // before the framebuffers go, and they go before resize replaces their images.
    vkDeviceWaitIdle(vulkanDevice->vk);
    framebuffers.clear();
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWidth(), 400u);
    EXPECT_EQ(swapChain->getHeight(), 300u);
    EXPECT_EQ(static_cast<VulkanSwapChain*>(swapChain.get())->textures.size(), swapChain->getTextureCount());
    ASSERT_TRUE(presentColor({1.0f, 0.0f, 0.0f, 1.0f}));
    // The point (390, 290) lies outside the old 320 x 240 area, so red there shows that the new
    // size is in use.
    EXPECT_TRUE(windowShows(0xFF0000, 390, 290));
}

TEST_F(SwapChainTest, VsyncChangeTakesEffectAtTheNextResize) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    auto* vulkanSwapChain = static_cast<VulkanSwapChain*>(swapChain.get());
    swapChain->setVsyncEnabled(false);
    // Without an immediate present mode the request changes nothing, so no resize becomes due and
    // the test ends here.
    if (!vulkanSwapChain->immediateSupported) {
        EXPECT_FALSE(swapChain->needsResize());
        return;
    }
    EXPECT_TRUE(swapChain->needsResize());
    // The getter reports the mode in effect, not the one asked for, so it stays true until the
    // resize below.
    EXPECT_TRUE(swapChain->isVsyncEnabled());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isVsyncEnabled());
    EXPECT_FALSE(swapChain->needsResize());
}

// Present waits and refresh rates need device support that the software driver lacks: asking
// for them does nothing instead of calling what the device does not have.
TEST_F(SwapChainTest, CapabilityDependentCallsWaitForTheCapability) {
    ASSERT_FALSE(device->getCapabilities().presentWait);
    ASSERT_FALSE(device->getCapabilities().displayTiming);
    makeSwapChain(true);
    ASSERT_TRUE(swapChain->resize());
    // Three frames with a wait after each show that wait() returns and that the present counter
    // stays at 0 even though present wait was requested.
    for (int i = 0; i < 3; i++) {
        ASSERT_TRUE(presentColor({0.0f, 0.0f, 0.0f, 1.0f}));
        swapChain->wait();
    }
    EXPECT_EQ(static_cast<VulkanSwapChain*>(swapChain.get())->presentCount, 0u);
    EXPECT_EQ(swapChain->getRefreshRate(), 0u);
}

// The first barrier on an acquired image must wait for the acquire semaphore's wait, which
// covers all commands; later barriers on it wait only on what used it before.
TEST_F(SwapChainTest, FirstBarrierAfterAcquireFollowsThePresentationEngine) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    uint32_t index = 0;
    ASSERT_TRUE(swapChain->acquireTexture(acquired.get(), &index));
    auto* texture = static_cast<VulkanTexture*>(swapChain->getTexture(index));
    EXPECT_TRUE(texture->acquiredFromSwapChain);
    // Acquiring resets the tracked layout, so the first barrier starts from an unknown layout
    // whatever the image held before.
    EXPECT_EQ(texture->textureLayout, RenderTextureLayout::UNKNOWN);
    list->begin();
    const RenderTextureBarrier toColor = {texture, RenderTextureLayout::COLOR_WRITE};
    list->barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &toColor, 1);
    // The first barrier uses up the mark, which is why the later barrier to the present layout is
    // treated as an ordinary one.
    EXPECT_FALSE(texture->acquiredFromSwapChain);
    const RenderTextureBarrier toPresent = {texture, RenderTextureLayout::PRESENT};
    list->barriers(RenderBarrierStage::NONE, nullptr, 0, &toPresent, 1);
    list->end();
    const RenderCommandList* lists[] = {list.get()};
    RenderCommandSemaphore* waits[] = {acquired.get()};
    RenderCommandSemaphore* signals[] = {rendered.get()};
    // The frame is still submitted and presented, so the semaphore signalled by the acquire is
    // waited on and the image is given back before teardown.
    queue->executeCommandLists(lists, 1, waits, 1, signals, 1, fence.get());
    EXPECT_TRUE(swapChain->present(index, signals, 1));
    queue->waitForCommandFence(fence.get());
}

// A resize whose native swap chain cannot be made leaves nothing behind: no old swap chain,
// no textures with destroyed views; the swap chain is empty until a resize succeeds.
TEST_F(SwapChainTest, FailedResizeLeavesAnEmptySwapChain) {
    makeSwapChain();
    ASSERT_TRUE(swapChain->resize());
    ASSERT_TRUE(presentColor({0.0f, 1.0f, 0.0f, 1.0f}));
    vkDeviceWaitIdle(vulkanDevice->vk);
    framebuffers.clear();
    auto* vulkanSwapChain = static_cast<VulkanSwapChain*>(swapChain.get());
    testing::internal::CaptureStderr();
    bool resized = true;
    {
        // The replacement is confined to this block, so the resize near the end of the test
        // reaches the real function again.
        rhi_test::InjectedVulkanCall refused(vkCreateSwapchainKHR, [](VkDevice, const VkSwapchainCreateInfoKHR*,
                                                                      const VkAllocationCallbacks*, VkSwapchainKHR*) {
            return VK_ERROR_OUT_OF_DEVICE_MEMORY;
        });
        resized = swapChain->resize();
    }
    const std::string err = testing::internal::GetCapturedStderr();
    ASSERT_FALSE(resized);
    // VK_ERROR_OUT_OF_DEVICE_MEMORY is -2, which prints as 0xFFFFFFFE when read as 32 unsigned
    // bits.
    EXPECT_EQ(err, "vkCreateSwapchainKHR failed with error code 0xFFFFFFFE.\n");
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    EXPECT_EQ(vulkanSwapChain->vk, VkSwapchainKHR(VK_NULL_HANDLE));
    EXPECT_TRUE(vulkanSwapChain->textures.empty());
    EXPECT_EQ(swapChain->getTexture(0), nullptr);
    uint32_t index = 0;
    // The failed acquire leaves the semaphore unsignalled, so presentColor can use it again after
    // the recovery below.
    EXPECT_FALSE(swapChain->acquireTexture(acquired.get(), &index));
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));

    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    ASSERT_TRUE(presentColor({1.0f, 0.0f, 0.0f, 1.0f}));
    EXPECT_TRUE(windowShows(0xFF0000, 100, 100));
}
