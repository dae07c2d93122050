// The X11 surface functions are declared only with the Xlib platform enabled.
#define VK_USE_PLATFORM_XLIB_KHR
#include "rhi/vulkan/vulkan_include.h"

#include "rhi/vulkan/vulkan_swap_chain.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "rhi/vulkan/vulkan_command_queue.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_format.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

// The upper bound is raised to at least minImageCount, because std::clamp is undefined when its
// bounds cross. With limits 2 and 3, a wanted 5 gives 3 and a wanted 1 gives 2.
uint32_t clampSwapChainImageCount(uint32_t wanted, uint32_t minImageCount, uint32_t maxImageCount) {
    return std::clamp(wanted, minImageCount, std::max(minImageCount, maxImageCount));
}

// A cycle of 16666667 ns gives 60 and one of 6944444 ns gives 144. Rounding matters, as truncation
// would turn 59.9999988 into 59. Zero is returned for a zero duration instead of dividing by it.
uint32_t refreshRateFromCycle(uint64_t refreshDurationNs) {
    if (refreshDurationNs == 0) {
        return 0;
    }
    return uint32_t(std::llround(1e9 / double(refreshDurationNs)));
}

// Prepares the surface and the choices that hold for the object's whole life; the VkSwapchainKHR
// itself is created by resize(). Each early return skips setting usable, and the destructor still
// releases the surface if it was made.
VulkanSwapChain::VulkanSwapChain(VulkanCommandQueue* queue, const RenderSwapChainDesc& swapChainDesc)
    : desc(swapChainDesc), commandQueue(queue) {
    VulkanDevice* device = commandQueue->device;
    VkInstance instance = device->renderInterface->instance;
    // Registered before anything can fail, which matches the unconditional erase in the
    // destructor.
    commandQueue->swapChains.insert(this);

    VkXlibSurfaceCreateInfoKHR surfaceInfo = {};
    surfaceInfo.sType = VK_STRUCTURE_TYPE_XLIB_SURFACE_CREATE_INFO_KHR;
    surfaceInfo.dpy = desc.window.display;
    surfaceInfo.window = desc.window.window;
    // A null display never reaches Vulkan; it is given an error code so that it takes the same
    // failure path as a failed call.
    VkResult result = desc.window.display != nullptr
                          ? vkCreateXlibSurfaceKHR(instance, &surfaceInfo, nullptr, &surface)
                          : VK_ERROR_INITIALIZATION_FAILED;
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateXlibSurfaceKHR", result);
        surface = VK_NULL_HANDLE;
        return;
    }

    // Present support depends on the pair of queue family and surface, so it can be asked only
    // once the surface exists.
    VkBool32 presentSupported = VK_FALSE;
    result = vkGetPhysicalDeviceSurfaceSupportKHR(device->physicalDevice, commandQueue->familyIndex, surface,
                                                  &presentSupported);
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetPhysicalDeviceSurfaceSupportKHR", result);
        return;
    }
    if (!presentSupported) {
        std::fprintf(stderr, "Command queue does not support present.\n");
        return;
    }

    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // Swap chain creation accepts only a composite mode the surface supports. Opaque is preferred,
    // and inherit leaves the blending to the window system.
    if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR) {
        compositeAlpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
    } else if (capabilities.supportedCompositeAlpha & VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR) {
        compositeAlpha = VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR;
    } else {
        std::fprintf(stderr, "No known supported alpha compositing mode\n");
        return;
    }
    // The clamped count replaces the requested one in desc, and resize() passes it on as the
    // minimum image count.
    desc.textureCount =
        clampSwapChainImageCount(desc.textureCount, capabilities.minImageCount, capabilities.maxImageCount);

    // Both lists are read with the usual Vulkan pair of calls: the first gets the count, the
    // second fills an array of that size.
    uint32_t formatCount = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(formatCount);
    vkGetPhysicalDeviceSurfaceFormatsKHR(device->physicalDevice, surface, &formatCount, formats.data());
    uint32_t modeCount = 0;
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, nullptr);
    std::vector<VkPresentModeKHR> modes(modeCount);
    vkGetPhysicalDeviceSurfacePresentModesKHR(device->physicalDevice, surface, &modeCount, modes.data());
    immediateSupported = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_IMMEDIATE_KHR) != modes.end();
    mailboxSupported = std::find(modes.begin(), modes.end(), VK_PRESENT_MODE_MAILBOX_KHR) != modes.end();

    // Only the pixel format is matched. The first entry that has it wins and brings its colour
    // space along.
    const VkFormat wantedFormat = toVkFormat(desc.format);
    auto picked = std::find_if(formats.begin(), formats.end(),
                               [&](const VkSurfaceFormatKHR& format) { return format.format == wantedFormat; });
    if (picked == formats.end()) {
        std::fprintf(stderr, "No compatible surface formats were found.\n");
        return;
    }
    pickedSurfaceFormat = *picked;
    // FIFO is the one present mode that every Vulkan surface must support, so it needs no look at
    // the list.
    requestedPresentMode = VK_PRESENT_MODE_FIFO_KHR;
    // Reached only when every check above has passed; without it resize() returns false before
    // touching Vulkan.
    usable = true;
}

VulkanSwapChain::~VulkanSwapChain() {
    // Vulkan requires the swap chain to be destroyed before its surface.
    releaseSwapChain();
    if (surface != VK_NULL_HANDLE) {
        vkDestroySurfaceKHR(commandQueue->device->renderInterface->instance, surface, nullptr);
    }
    commandQueue->swapChains.erase(this);
}

// Leaves width and height alone, so the failure paths in resize() zero them separately.
void VulkanSwapChain::releaseSwapChain() {
    textures.clear();
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(commandQueue->device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
}

// Both present() and wait() ask this, so that ids are waited for under the same condition under
// which they are attached.
bool VulkanSwapChain::presentWaitUsable() const {
    return desc.usePresentWait && commandQueue->device->capabilities.presentWait;
}

// Creates the swap chain for the current window size, replacing an existing one. Nothing here
// waits for the GPU, so work on the old images must have finished before the call. On success
// textures[i] wraps swap chain image i, the index that acquireTexture() yields.
bool VulkanSwapChain::resize() {
    // Recorded ahead of the early return, so needsResize() compares against the latest attempt,
    // successful or not.
    renderWindowKnownSize(desc.window, knownWidth, knownHeight);
    unsigned clientWidth = 0;
    unsigned clientHeight = 0;
    renderWindowClientSize(desc.window, clientWidth, clientHeight);
    width = clientWidth;
    height = clientHeight;
    // With a zero-sized window the old swap chain and its textures are kept, but isEmpty() reports
    // true because of the zero width or height.
    if (width == 0 || height == 0 || !usable) {
        return false;
    }
    VulkanDevice* device = commandQueue->device;

    // The textures of the old images go now; their images go with the old swap chain.
    textures.clear();

    VkSurfaceCapabilitiesKHR capabilities = {};
    vkGetPhysicalDeviceSurfaceCapabilitiesKHR(device->physicalDevice, surface, &capabilities);
    // The surface dictates the allowed extent: a client width of 5000 with a maximum of 4096 gives
    // 4096.
    width = std::clamp(width, capabilities.minImageExtent.width, capabilities.maxImageExtent.width);
    height = std::clamp(height, capabilities.minImageExtent.height, capabilities.maxImageExtent.height);

    createInfo = {};
    createInfo.sType = VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR;
    createInfo.surface = surface;
    // This is a minimum; the driver may create more images, which is why the real count is read
    // back below.
    createInfo.minImageCount = desc.textureCount;
    createInfo.imageFormat = pickedSurfaceFormat.format;
    createInfo.imageColorSpace = pickedSurfaceFormat.colorSpace;
    createInfo.imageExtent = {width, height};
    createInfo.imageArrayLayers = 1;
    createInfo.imageUsage =
        VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT | VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    createInfo.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
    createInfo.preTransform = VK_SURFACE_TRANSFORM_IDENTITY_BIT_KHR;
    createInfo.compositeAlpha = compositeAlpha;
    createInfo.presentMode = requestedPresentMode;
    createInfo.clipped = VK_TRUE;
    // Handing over the old swap chain lets the driver reuse its resources. It is null on the first
    // call, which Vulkan accepts.
    createInfo.oldSwapchain = vk;

    VkSwapchainKHR created = VK_NULL_HANDLE;
    VkResult result = vkCreateSwapchainKHR(device->vk, &createInfo, nullptr, &created);
    // The old swap chain is retired either way: after a failure nothing of it is kept, so the
    // swap chain reports empty until a resize succeeds.
    if (vk != VK_NULL_HANDLE) {
        vkDestroySwapchainKHR(device->vk, vk, nullptr);
        vk = VK_NULL_HANDLE;
    }
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateSwapchainKHR", result);
        width = 0;
        height = 0;
        return false;
    }
    vk = created;
    // Updated only once the new swap chain exists, which ends the present mode mismatch that
    // needsResize() reports.
    presentMode = requestedPresentMode;

    uint32_t imageCount = 0;
    vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, nullptr);
    if (imageCount < desc.textureCount) {
        releaseSwapChain();
        width = 0;
        height = 0;
        std::fprintf(stderr, "Image count differs from the texture count.\n");
        return false;
    }
    // Having asked for 2 and received 3, textureCount becomes 3, and the next resize asks for at
    // least 3.
    desc.textureCount = imageCount;
    std::vector<VkImage>& images = scratchVector<VkImage, 80>();
    images.resize(imageCount);
    result = vkGetSwapchainImagesKHR(device->vk, vk, &imageCount, images.data());
    if (result != VK_SUCCESS) {
        releaseSwapChain();
        width = 0;
        height = 0;
        printVulkanError("vkGetSwapchainImagesKHR", result);
        return false;
    }
    RenderTextureDesc textureDesc =
        RenderTextureDesc::Texture2D(width, height, 1, desc.format, RenderTextureFlag::RENDER_TARGET);
    for (uint32_t i = 0; i < imageCount; i++) {
        textures.push_back(std::make_unique<VulkanTexture>(device, images[i], textureDesc, pickedSurfaceFormat.format));
    }
    return true;
}

bool VulkanSwapChain::needsResize() const {
    if (vk == VK_NULL_HANDLE) {
        return true;
    }
    // Compared with the size known at the last resize, not with the swap chain's own (which
    // the surface's limits may have clamped).
    unsigned knownNowWidth = 0;
    unsigned knownNowHeight = 0;
    renderWindowKnownSize(desc.window, knownNowWidth, knownNowHeight);
    return knownNowWidth != knownWidth || knownNowHeight != knownHeight || presentMode != requestedPresentMode;
}

// Only records the wish. needsResize() returns true while it differs from the active mode, and the
// next successful resize() applies it. Without immediate mode support the request stays FIFO even
// with vsync off.
void VulkanSwapChain::setVsyncEnabled(bool vsyncEnabled) {
    requestedPresentMode = (!vsyncEnabled && immediateSupported) ? VK_PRESENT_MODE_IMMEDIATE_KHR
                                                                 : VK_PRESENT_MODE_FIFO_KHR;
}

// Answers for the mode in use, not the requested one, so it can lag behind setVsyncEnabled() until
// a resize. Mailbox counts as vsync because it does not tear.
bool VulkanSwapChain::isVsyncEnabled() const {
    return presentMode == VK_PRESENT_MODE_FIFO_KHR || presentMode == VK_PRESENT_MODE_MAILBOX_KHR;
}

// After a successful resize() this is the clamped extent, which may differ from the window's
// client size.
uint32_t VulkanSwapChain::getWidth() const {
    return width;
}

uint32_t VulkanSwapChain::getHeight() const {
    return height;
}

RenderTexture* VulkanSwapChain::getTexture(uint32_t textureIndex) {
    return textureIndex < textures.size() ? textures[textureIndex].get() : nullptr;
}

// Before the first successful resize() this is the clamped request while textures is still empty,
// so getTexture() can return null for an index below it.
uint32_t VulkanSwapChain::getTextureCount() const {
    return desc.textureCount;
}

bool VulkanSwapChain::acquireTexture(RenderCommandSemaphore* signalSemaphore, uint32_t* textureIndex) {
    if (signalSemaphore == nullptr || textureIndex == nullptr) {
        printSkipped("acquireTexture", signalSemaphore == nullptr ? "no semaphore" : "no index to fill");
        return false;
    }
    if (vk == VK_NULL_HANDLE || commandQueue->device->lost) {
        return false;
    }
    const VkSemaphore semaphore = static_cast<VulkanCommandSemaphore*>(signalSemaphore)->vk;
    // The timeout is unlimited, so the call can block until an image is free. The semaphore
    // signals when the image may really be used, which can be later than the return.
    const VkResult result = commandQueue->device->noteResult(
        vkAcquireNextImageKHR(commandQueue->device->vk, vk, UINT64_MAX, semaphore, VK_NULL_HANDLE, textureIndex));
    // A suboptimal result still acquires the image and signals the semaphore, so it counts as
    // success. An out-of-date swap chain returns false.
    if (result != VK_SUCCESS && result != VK_SUBOPTIMAL_KHR) {
        return false;
    }
    if (*textureIndex < textures.size()) {
        textures[*textureIndex]->acquiredFromSwapChain = true;
    }
    return true;
}

bool VulkanSwapChain::present(uint32_t textureIndex, RenderCommandSemaphore** waitSemaphores,
                              uint32_t waitSemaphoreCount) {
    if (vk == VK_NULL_HANDLE || commandQueue->device->lost) {
        return false;
    }
    std::vector<VkSemaphore>& waits = scratchVector<VkSemaphore, 81>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        if (waitSemaphores[i] == nullptr) {
            printSkipped("present", "a wait semaphore is null");
            // Returns before a present id is taken or anything is queued.
            return false;
        }
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
    }
    VkPresentInfoKHR info = {};
    info.sType = VK_STRUCTURE_TYPE_PRESENT_INFO_KHR;
    info.waitSemaphoreCount = waitSemaphoreCount;
    info.pWaitSemaphores = waitSemaphoreCount > 0 ? waits.data() : nullptr;
    info.swapchainCount = 1;
    info.pSwapchains = &vk;
    info.pImageIndices = &textureIndex;
    VkPresentIdKHR presentId = {};
    presentId.sType = VK_STRUCTURE_TYPE_PRESENT_ID_KHR;
    uint64_t id = 0;
    if (presentWaitUsable()) {
        // The count only grows, as Vulkan requires each present id on a swap chain to be greater
        // than the one before. id and presentId must stay alive until the present call below,
        // which reads them through pNext.
        id = ++presentCount;
        presentId.swapchainCount = 1;
        presentId.pPresentIds = &id;
        info.pNext = &presentId;
    }
    VkResult result;
    {
        // Vulkan demands that access to a VkQueue be synchronised by the application; the mutex
        // sits with the queue, so its other users can take the same one.
        std::lock_guard<std::mutex> lock(*commandQueue->queue->mutex);
        result = commandQueue->device->noteResult(vkQueuePresentKHR(commandQueue->queue->vk, &info));
    }
    return result == VK_SUCCESS || result == VK_SUBOPTIMAL_KHR;
}

// Limits how far the CPU runs ahead of the display. With maxFrameLatency 2 and 10 presents made,
// it waits for id 9, leaving one newer present outstanding. The check on presentCount keeps the
// subtraction from going below id 1: with latency 3 and 3 presents, the id is 1.
void VulkanSwapChain::wait() {
    if (!presentWaitUsable() || vk == VK_NULL_HANDLE || desc.maxFrameLatency == 0 ||
        presentCount < desc.maxFrameLatency) {
        return;
    }
    // The timeout is 100 ms, given in nanoseconds. The result is not examined, so after a timeout
    // the caller simply goes on.
    vkWaitForPresentKHR(commandQueue->device->vk, vk, presentCount - (desc.maxFrameLatency - 1), 100000000ull);
}

RenderWindow VulkanSwapChain::getWindow() const {
    return desc.window;
}

// The size is tested as well, because resize() keeps the old swap chain when the window has no
// area.
bool VulkanSwapChain::isEmpty() const {
    return vk == VK_NULL_HANDLE || width == 0 || height == 0;
}

// Returns 0 for an unknown rate: no swap chain, no display timing support or a failed query.
uint32_t VulkanSwapChain::getRefreshRate() const {
    if (vk == VK_NULL_HANDLE || !commandQueue->device->capabilities.displayTiming) {
        return 0;
    }
    VkRefreshCycleDurationGOOGLE duration = {};
    const VkResult result = vkGetRefreshCycleDurationGOOGLE(commandQueue->device->vk, vk, &duration);
    if (result != VK_SUCCESS) {
        printVulkanError("vkGetRefreshCycleDurationGOOGLE", result);
        return 0;
    }
    return refreshRateFromCycle(duration.refreshDuration);
}

} // namespace rhi
