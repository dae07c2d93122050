/*
 * Declares the Vulkan side of submission: a queue that makes command lists and swap chains and
 * submits lists, and the two objects that order that work. Semaphores are passed to a submission
 * to wait on or to signal, while the fence it signals is what waitForCommandFence later takes.
 */
#pragma once

#include <atomic>
#include <unordered_set>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;
struct VulkanQueue;
struct VulkanSwapChain;

struct VulkanCommandQueue : RenderCommandQueue {
    VulkanQueue* queue = nullptr;
    VulkanDevice* device = nullptr;
    uint32_t familyIndex = 0;
    uint32_t queueIndex = 0;
    // Raw pointers, so the set does not own the swap chains; an entry must not be used once its
    // swap chain is destroyed.
    std::unordered_set<VulkanSwapChain*> swapChains;
    RenderCommandListType type = RenderCommandListType::UNKNOWN;

    VulkanCommandQueue(VulkanDevice* device, RenderCommandListType type);
    ~VulkanCommandQueue() override;
    std::unique_ptr<RenderCommandList> createCommandList() override;
    std::unique_ptr<RenderSwapChain> createSwapChain(const RenderSwapChainDesc& desc) override;
    RenderQueueResult executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                          RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                          RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                          RenderCommandFence* signalFence) override;
    RenderQueueResult waitForCommandFence(RenderCommandFence* fence) override;
};

struct VulkanCommandFence : RenderCommandFence {
    VkFence vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;
    // A submission that signals the fence was made and not yet waited for: a wait without
    // one would never end.
    std::atomic<bool> pending{false};

    explicit VulkanCommandFence(VulkanDevice* device);
    ~VulkanCommandFence() override;
};

// Unlike the fence it has no pending flag, since the queue offers no host wait on a semaphore.
struct VulkanCommandSemaphore : RenderCommandSemaphore {
    VkSemaphore vk = VK_NULL_HANDLE;
    VulkanDevice* device = nullptr;

    explicit VulkanCommandSemaphore(VulkanDevice* device);
    ~VulkanCommandSemaphore() override;
};

} // namespace rhi
