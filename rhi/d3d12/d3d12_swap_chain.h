#pragma once

// The swap chain of the Direct3D 12 backend: a flip-model DXGI swap chain for a window, its
// back buffers as textures, and frame pacing on its frame-latency waitable object.

#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12CommandQueue;
struct D3D12Texture;

struct D3D12SwapChain : RenderSwapChain {
    RenderWindow window;
    RenderFormat format;
    uint32_t textureCount;
    bool usePresentWait;
    uint32_t maxFrameLatency;
    IDXGISwapChain3* d3d = nullptr;
    HANDLE waitableObject = nullptr;
    D3D12CommandQueue* queue;
    std::vector<std::unique_ptr<D3D12Texture>> textures;
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsyncEnabled = true;
    uint32_t flags = 0;
    // A failed ResizeBuffers leaves no back buffers: the swap chain counts as empty and in
    // need of a resize until one succeeds.
    bool resizeFailed = false;

    // d3d stays null, with a line, when the swap chain cannot be made.
    D3D12SwapChain(D3D12CommandQueue* owner, const RenderSwapChainDesc& desc);
    ~D3D12SwapChain() override;

    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool enabled) override { vsyncEnabled = enabled; }
    bool isVsyncEnabled() const override { return vsyncEnabled; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override { return window; }
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override { return 0; }

private:
    bool clientSize(uint32_t& clientWidth, uint32_t& clientHeight) const;
    void attachBackBuffers();
    void releaseBackBuffers();
};

} // namespace rhi
