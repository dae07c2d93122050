// The swap chain on Wine: made for a window, presenting, resized with the window, and a window
// without a client area.

#include "rhi/d3d12/d3d12_swap_chain.h"
#include "rhi/d3d12/d3d12_texture.h"
#include "tests/d3d12/wine/wine_test_device.h"

#include <gtest/gtest.h>

namespace rhi {
namespace {

// Takes a swap chain for a small real window through creation, presenting, resizing and refusal.
// SetUp makes a window and a direct queue for each test, makeSwapChain joins the two, and the
// tests then change the window or the swap chain's format and watch isEmpty, needsResize and the
// back buffers. The swap chain is a local of the test body, so it is gone before TearDown releases
// the queue and then the window.
class D3D12WineSwapChain : public testing::Test {
protected:
    void SetUp() override {
        device = sharedWineTestDevice();
        ASSERT_NE(device, nullptr);
        WNDCLASSW windowClass = {};
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = L"KestruneSwapChainTest";
        // The result is not checked: after the first test in a process the class name is already
        // registered, the call fails, and the window is made from the earlier registration.
        RegisterClassW(&windowClass);
        // A popup without a border has a client area as large as the window, so 64 x 48 is also
        // the size expected of the swap chain.
        window = CreateWindowExW(0, L"KestruneSwapChainTest", L"swap chain", WS_POPUP | WS_VISIBLE, 0, 0, 64, 48,
                                 nullptr, nullptr, windowClass.hInstance, nullptr);
        ASSERT_NE(window, nullptr);
        queue = device->createCommandQueue(RenderCommandListType::DIRECT);
    }

    void TearDown() override {
        queue.reset();
        // gtest runs TearDown even when SetUp failed, possibly before the window was made.
        if (window != nullptr) {
            DestroyWindow(window);
        }
    }

    std::unique_ptr<RenderSwapChain> makeSwapChain() {
        RenderSwapChainDesc desc;
        desc.window.window = window;
        desc.format = RenderFormat::B8G8R8A8_UNORM;
        desc.textureCount = 2;
        desc.maxFrameLatency = 1;
        return queue->createSwapChain(desc);
    }

    void resizeWindow(int width, int height) {
        // SWP_NOMOVE and SWP_NOZORDER make Windows ignore the position 0, 0 and the null window,
        // so only the size changes.
        SetWindowPos(window, nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER);
    }

    // Checks that every buffer exists, has the given size and is ready to be presented. COMMON and
    // PRESENT are the same state value in Direct3D 12, so the state and the layout compared here
    // agree.
    static void expectBackBuffers(RenderSwapChain& swapChain, uint32_t width, uint32_t height) {
        for (uint32_t i = 0; i < swapChain.getTextureCount(); i++) {
            const auto* texture = static_cast<const D3D12Texture*>(swapChain.getTexture(i));
            ASSERT_NE(texture, nullptr);
            EXPECT_NE(texture->resource, nullptr) << i;
            EXPECT_EQ(texture->resourceState, D3D12_RESOURCE_STATE_COMMON) << i;
            EXPECT_EQ(texture->layout, RenderTextureLayout::PRESENT) << i;
            EXPECT_EQ(texture->desc.width, width) << i;
            EXPECT_EQ(texture->desc.height, height) << i;
        }
    }

    D3D12Device* device = nullptr;
    HWND window = nullptr;
    std::unique_ptr<RenderCommandQueue> queue;
};

TEST_F(D3D12WineSwapChain, MadeAndResizedWithItsWindow) {
    std::unique_ptr<RenderSwapChain> swapChain = makeSwapChain();
    ASSERT_NE(swapChain, nullptr);
    EXPECT_EQ(swapChain->getWidth(), 64u);
    EXPECT_EQ(swapChain->getHeight(), 48u);
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    EXPECT_EQ(swapChain->getWindow().window, window);
    expectBackBuffers(*swapChain, 64, 48);
    // 99 is no valid index, so the check below fails if acquireTexture leaves the variable
    // untouched.
    uint32_t index = 99;
    EXPECT_TRUE(swapChain->acquireTexture(nullptr, &index));
    EXPECT_LT(index, 2u);

    resizeWindow(80, 60);
    // The window has changed but the swap chain has not: it reports the difference and keeps its
    // old size until resize is called.
    EXPECT_TRUE(swapChain->needsResize());
    ASSERT_TRUE(swapChain->resize());
    EXPECT_EQ(swapChain->getWidth(), 80u);
    EXPECT_EQ(swapChain->getHeight(), 60u);
    EXPECT_FALSE(swapChain->needsResize());
    expectBackBuffers(*swapChain, 80, 60);
}

TEST_F(D3D12WineSwapChain, PresentsClearedFrames) {
    std::unique_ptr<RenderSwapChain> swapChain = makeSwapChain();
    ASSERT_NE(swapChain, nullptr);
    TestSubmitter submitter(*device);
    // Four frames for two buffers, with vsync on for frames 0 and 2 and off for 1 and 3.
    for (int frame = 0; frame < 4; frame++) {
        swapChain->setVsyncEnabled(frame % 2 == 0);
        uint32_t index = 0;
        ASSERT_TRUE(swapChain->acquireTexture(nullptr, &index));
        RenderTexture* backBuffer = swapChain->getTexture(index);
        // The framebuffer is made anew for whichever buffer was acquired.
        const RenderTexture* attachments[] = {backBuffer};
        RenderFramebufferDesc framebufferDesc;
        framebufferDesc.colorAttachments = attachments;
        framebufferDesc.colorAttachmentsCount = 1;
        const std::unique_ptr<RenderFramebuffer> framebuffer = device->createFramebuffer(framebufferDesc);
        ASSERT_EQ(submitter.run([&](RenderCommandList& list) {
            RenderTextureBarrier barrier = {backBuffer, RenderTextureLayout::COLOR_WRITE};
            list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
            list.setFramebuffer(framebuffer.get());
            list.clearColor(0, {0.0f, float(frame) / 4.0f, 0.0f, 1.0f});
            // The buffer has to be back in PRESENT before it is presented; the next time it comes
            // up it starts from that layout again.
            barrier.layout = RenderTextureLayout::PRESENT;
            list.barriers(RenderBarrierStage::GRAPHICS, nullptr, 0, &barrier, 1);
        }),
                  RenderQueueResult::SUCCESS);
        EXPECT_TRUE(swapChain->present(index, nullptr, 0)) << frame;
        swapChain->wait();
    }
}

TEST_F(D3D12WineSwapChain, WindowWithoutClientAreaKeepsItsBuffers) {
    std::unique_ptr<RenderSwapChain> swapChain = makeSwapChain();
    ASSERT_NE(swapChain, nullptr);
    resizeWindow(0, 0);
    EXPECT_FALSE(swapChain->resize());
    EXPECT_TRUE(swapChain->isEmpty());
    // The failed resize gave nothing away: the old buffer is still there, although the swap chain
    // now calls itself empty.
    const auto* texture = static_cast<const D3D12Texture*>(swapChain->getTexture(0));
    EXPECT_NE(texture->resource, nullptr);
    testing::internal::CaptureStderr();
    // Emptiness alone refuses the present, even though buffer 0 still exists.
    EXPECT_FALSE(swapChain->present(0, nullptr, 0));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "present skipped: the swap chain is empty.\n");
}

// A failed ResizeBuffers leaves no back buffers: the swap chain stays empty and asks for a
// resize until one succeeds.
TEST_F(D3D12WineSwapChain, FailedResizeKeepsAskingForOne) {
    std::unique_ptr<RenderSwapChain> swapChain = makeSwapChain();
    ASSERT_NE(swapChain, nullptr);
    auto* d3dSwapChain = static_cast<D3D12SwapChain*>(swapChain.get());
    // Kept so that the second resize can run with the format the swap chain was made with.
    const DXGI_FORMAT format = d3dSwapChain->nativeFormat;
    d3dSwapChain->nativeFormat = DXGI_FORMAT_BC1_UNORM;  // no swap chain takes it
    testing::internal::CaptureStderr();
    // The window still has its old size, so the failure comes from the format alone. It also shows
    // that resize calls ResizeBuffers when the size has not changed.
    EXPECT_FALSE(swapChain->resize());
    // The message is matched up to the error code, which is left open.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("ResizeBuffers failed with error code 0x"), std::string::npos);
    EXPECT_TRUE(swapChain->isEmpty());
    EXPECT_TRUE(swapChain->needsResize());
    d3dSwapChain->nativeFormat = format;
    // The same object recovers once the format is valid again; it need not be made anew.
    ASSERT_TRUE(swapChain->resize());
    EXPECT_FALSE(swapChain->isEmpty());
    EXPECT_FALSE(swapChain->needsResize());
    expectBackBuffers(*swapChain, 64, 48);
}

TEST_F(D3D12WineSwapChain, NoWindowNoSwapChain) {
    // The window is left unset, while format and buffer count are filled in, so the missing window
    // is what the refusal names.
    RenderSwapChainDesc desc;
    desc.format = RenderFormat::B8G8R8A8_UNORM;
    desc.textureCount = 2;
    testing::internal::CaptureStderr();
    EXPECT_EQ(queue->createSwapChain(desc), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "createSwapChain refused: no window.\n");
}

} // namespace
} // namespace rhi
