#pragma once

#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanCommandQueue;
struct VulkanTexture;

// The image count a swap chain asks for: the wanted count within the surface's limits (a
// maximum of 0 means no limit).
uint32_t clampSwapChainImageCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount);

// Refresh rate in hertz of a refresh cycle given in nanoseconds, rounded to the nearest integer.
uint32_t refreshRateFromCycle(uint64_t refreshDurationNs);

struct VulkanSwapChain : RenderSwapChain {
    RenderSwapChainDesc desc;
    VkSwapchainKHR vk = VK_NULL_HANDLE;
    VulkanCommandQueue* commandQueue = nullptr;
    VkSurfaceKHR surface = VK_NULL_HANDLE;
    uint32_t width = 0;
    uint32_t height = 0;
    // The window's known size (renderWindowKnownSize) when the swap chain was last resized.
    unsigned knownWidth = 0;
    unsigned knownHeight = 0;
    VkSwapchainCreateInfoKHR createInfo = {};
    VkSurfaceFormatKHR pickedSurfaceFormat = {};
    VkPresentModeKHR presentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkPresentModeKHR requestedPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    VkCompositeAlphaFlagBitsKHR compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    std::vector<std::unique_ptr<VulkanTexture>> textures;
    uint64_t presentCount = 0;
    bool immediateSupported = false;
    bool mailboxSupported = false;
    bool usable = false;  // construction found a surface, a format and a composite mode

    VulkanSwapChain(VulkanCommandQueue* commandQueue, const RenderSwapChainDesc& desc);
    ~VulkanSwapChain() override;
    bool present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount) override;
    void wait() override;
    bool resize() override;
    bool needsResize() const override;
    void setVsyncEnabled(bool vsyncEnabled) override;
    bool isVsyncEnabled() const override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
    RenderTexture* getTexture(uint32_t textureIndex) override;
    uint32_t getTextureCount() const override;
    bool acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) override;
    RenderWindow getWindow() const override;
    bool isEmpty() const override;
    uint32_t getRefreshRate() const override;

private:
    bool presentWaitUsable() const;
    void releaseSwapChain();
};

} // namespace rhi
