// A swap chain without a window, for tests of the present path: its textures are ordinary
// render targets, each present is recorded with its number and time and (on a device that
// draws) read back, and what a window would decide (needing a resize, being empty, its rate,
// a failing resize) is set by the test.
//
// The present thread calls the swap chain's operations; the test reads the records and sets
// the switches from another thread.
#pragma once

#include <atomic>
#include <condition_variable>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "rhi/render_interface.h"

namespace rhi_test {

class OffscreenSwapChain : public rhi::RenderSwapChain {
public:
    struct PresentRecord {
        uint64_t number = 0;  // 1 for the first present
        int64_t time = 0;     // from the clock
        uint32_t textureIndex = 0;
        uint32_t width = 0;
        uint32_t height = 0;
        // B8G8R8A8 bytes, row after row; empty when not read back.
        std::vector<uint8_t> pixels;

        // The pixel at (x, y) as 0xAARRGGBB.
        uint32_t pixel(uint32_t x, uint32_t y) const;
    };

    // Like a window's swap chain it starts out needing a resize, which makes `width` ×
    // `height` textures.
    OffscreenSwapChain(rhi::RenderDevice* device, rhi::RenderCommandQueue* queue, const rhi::RenderSwapChainDesc& desc,
                       uint32_t width, uint32_t height);
    ~OffscreenSwapChain() override;

    bool present(uint32_t textureIndex, rhi::RenderCommandSemaphore** waitSemaphores,
                 uint32_t waitSemaphoreCount) override;
    void wait() override { waits++; }
    bool resize() override;
    bool needsResize() const override { return resizeNeeded; }
    void setVsyncEnabled(bool enabled) override { vsync = enabled; }
    bool isVsyncEnabled() const override { return vsync; }
    uint32_t getWidth() const override { return width; }
    uint32_t getHeight() const override { return height; }
    rhi::RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override { return textureCount; }
    bool acquireTexture(rhi::RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    rhi::RenderWindow getWindow() const override { return {}; }
    bool isEmpty() const override { return empty || textures.empty(); }
    uint32_t getRefreshRate() const override { return refreshRate; }

    // Switches, set by the test.
    std::atomic<bool> resizeNeeded{true};
    std::atomic<bool> empty{false};
    std::atomic<uint32_t> refreshRate{0};
    std::atomic<int> failingResizes{0};  // the next this many resizes fail
    std::atomic<int> failingAcquires{0};  // the next this many acquires fail
    std::atomic<bool> readBack{true};
    // Off: only the latest present's record is kept, so that a long run does not grow.
    std::atomic<bool> keepRecords{true};
    // The size the next resize makes.
    std::atomic<uint32_t> nextWidth;
    std::atomic<uint32_t> nextHeight;
    std::function<int64_t()> clock = [] {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    };

    // Counters.
    std::atomic<int> resizes{0};
    std::atomic<int> waits{0};

    // Every present's record in order, or only the latest one when records are not kept.
    std::vector<PresentRecord> records();
    size_t presentCount();
    // Blocks until `count` presents were made or the timeout passed; false on the timeout.
    bool waitForPresents(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(20));

private:
    void submitSignal(rhi::RenderCommandSemaphore* semaphore);

    rhi::RenderDevice* device;
    rhi::RenderCommandQueue* queue;
    rhi::RenderFormat format;
    uint32_t textureCount;
    uint32_t width = 0;
    uint32_t height = 0;
    bool vsync = true;
    uint32_t nextIndex = 0;
    std::vector<std::unique_ptr<rhi::RenderTexture>> textures;
    std::unique_ptr<rhi::RenderCommandList> list;
    std::unique_ptr<rhi::RenderCommandFence> fence;
    std::unique_ptr<rhi::RenderBuffer> readback;

    std::mutex recordMutex;
    std::condition_variable recordCondition;
    std::vector<PresentRecord> presents;
    size_t presentTotal = 0;
};

} // namespace rhi_test
