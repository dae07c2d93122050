/*
 * Hands recorded command lists to Vulkan queues and lets the CPU wait for them to finish. A
 * VulkanCommandQueue is a share in one of the device's queues, so several of them can submit to
 * the same VkQueue and take turns through the mutex stored beside it. A fence passed to
 * executeCommandLists becomes pending once the submission succeeds, and waitForCommandFence blocks
 * on it and makes it ready for another submission. Constructors report a failed Vulkan call by
 * leaving a null handle, which the create functions turn into a null result for the caller.
 */
#include "rhi/vulkan/vulkan_command_queue.h"

#include <mutex>

#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_swap_chain.h"

namespace rhi {

// Joins the queue of the family that has the fewest sharers. The family must hold at least one
// queue, and its vector must not reallocate while this object lives, because a pointer into it is
// kept.
VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    familyIndex = device->queueFamilyFor(type);
    std::vector<VulkanQueue>& familyQueues = device->queues[familyIndex];
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < familyQueues.size(); i++) {
        // The strict comparison keeps the lowest index on a tie: with 2, 1 and 1 sharers, index 1
        // is chosen.
        if (familyQueues[i].virtualQueues.size() < familyQueues[chosen].virtualQueues.size()) {
            chosen = i;
        }
    }
    queue = &familyQueues[chosen];
    // The first sharer creates the mutex and later ones reuse it, so all sharers of the queue lock
    // the same one.
    if (queue->mutex == nullptr) {
        queue->mutex = std::make_unique<std::mutex>();
    }
    queue->virtualQueues.insert(this);
    queueIndex = chosen;
}

// Gives up only the share, which lowers the count that later constructors compare. The VkQueue and
// its mutex stay with the device.
VulkanCommandQueue::~VulkanCommandQueue() {
    queue->virtualQueues.erase(this);
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    auto list = std::make_unique<VulkanCommandList>(this);
    // When no command buffer was obtained, the half-built list is destroyed here and the caller
    // gets null.
    return list->commandBuffer != VK_NULL_HANDLE ? std::move(list) : nullptr;
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    auto swapChain = std::make_unique<VulkanSwapChain>(this, desc);
    return swapChain->usable ? std::move(swapChain) : nullptr;
}

// Gathers all handles before submitting, so a null or unfinished entry rejects the whole batch:
// nothing is queued, no semaphore is signalled and the fence does not become pending.
RenderQueueResult VulkanCommandQueue::executeCommandLists(const RenderCommandList** commandLists,
                                                          uint32_t commandListCount,
                                                          RenderCommandSemaphore** waitSemaphores,
                                                          uint32_t waitSemaphoreCount,
                                                          RenderCommandSemaphore** signalSemaphores,
                                                          uint32_t signalSemaphoreCount,
                                                          RenderCommandFence* signalFence) {
    if (device->lost) {
        printSkipped("executeCommandLists", "the device was lost");
        return RenderQueueResult::DEVICE_LOST;
    }
    std::vector<VkSemaphore>& waits = scratchVector<VkSemaphore, 60>();
    std::vector<VkPipelineStageFlags>& waitStages = scratchVector<VkPipelineStageFlags, 60>();
    // Waits and signals have the same element type, so the differing number, 61 against 60, is
    // what selects a separate instantiation for each.
    std::vector<VkSemaphore>& signals = scratchVector<VkSemaphore, 61>();
    std::vector<VkCommandBuffer>& buffers = scratchVector<VkCommandBuffer, 60>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        if (waitSemaphores[i] == nullptr) {
            printSkipped("executeCommandLists", "a wait semaphore is null");
            return RenderQueueResult::FAILED;
        }
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // Everything in the submission waits: copies and compute work may touch what the
        // semaphore guards as well as colour output.
        waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        if (signalSemaphores[i] == nullptr) {
            printSkipped("executeCommandLists", "a signal semaphore is null");
            return RenderQueueResult::FAILED;
        }
        signals.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        const auto* list = static_cast<const VulkanCommandList*>(commandLists[i]);
        // A list whose recording failed is in no state the driver may run.
        if (list == nullptr || !list->executable) {
            printSkipped("executeCommandLists", list == nullptr ? "a command list is null"
                                                                : "a command list was not ended without error");
            return RenderQueueResult::FAILED;
        }
        buffers.push_back(list->commandBuffer);
    }
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    if (waitSemaphoreCount > 0) {
        submit.waitSemaphoreCount = waitSemaphoreCount;
        submit.pWaitSemaphores = waits.data();
        submit.pWaitDstStageMask = waitStages.data();
    }
    // A count of zero is valid in Vulkan: such a submission still performs its semaphore waits and
    // signals and signals the fence.
    submit.commandBufferCount = commandListCount;
    submit.pCommandBuffers = buffers.data();
    if (signalSemaphoreCount > 0) {
        submit.signalSemaphoreCount = signalSemaphoreCount;
        submit.pSignalSemaphores = signals.data();
    }
    auto* fence = static_cast<VulkanCommandFence*>(signalFence);
    VkResult result;
    {
        // Vulkan requires access to a VkQueue to be externally synchronized, and another
        // VulkanCommandQueue may be submitting to this one from a different thread.
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = device->noteResult(vkQueueSubmit(queue->vk, 1, &submit, fence != nullptr ? fence->vk : VK_NULL_HANDLE));
    }
    if (result != VK_SUCCESS) {
        printVulkanError("vkQueueSubmit", result);
        return result == VK_ERROR_DEVICE_LOST ? RenderQueueResult::DEVICE_LOST : RenderQueueResult::FAILED;
    }
    // Set only after success, since a fence from a failed submission would never be signalled and
    // an endless wait on it would hang.
    if (fence != nullptr) {
        fence->pending = true;
    }
    return RenderQueueResult::SUCCESS;
}

// Blocks until the submission that signals the fence has completed. One successful wait uses up
// the pending state, so a second wait without a new submission returns FAILED at once.
RenderQueueResult VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    auto* vulkanFence = static_cast<VulkanCommandFence*>(fence);
    if (device->lost) {
        printSkipped("waitForCommandFence", "the device was lost");
        return RenderQueueResult::DEVICE_LOST;
    }
    if (vulkanFence == nullptr || !vulkanFence->pending) {
        printSkipped("waitForCommandFence", vulkanFence == nullptr ? "no fence" : "no submission signals the fence");
        return RenderQueueResult::FAILED;
    }
    // There is no timeout, which is why the pending check has to come first.
    const VkResult result =
        device->noteResult(vkWaitForFences(device->vk, 1, &vulkanFence->vk, VK_TRUE, UINT64_MAX));
    if (result != VK_SUCCESS) {
        printVulkanError("vkWaitForFences", result);
        return result == VK_ERROR_DEVICE_LOST ? RenderQueueResult::DEVICE_LOST : RenderQueueResult::FAILED;
    }
    // Vulkan needs an unsignalled fence at submission, so the fence must go through this wait
    // before it is passed to executeCommandLists again. A failed wait returns earlier and leaves
    // it pending.
    vkResetFences(device->vk, 1, &vulkanFence->vk);
    vulkanFence->pending = false;
    return RenderQueueResult::SUCCESS;
}

VulkanCommandFence::VulkanCommandFence(VulkanDevice* owner) : device(owner) {
    // The flags stay zero, so the fence starts unsignalled and only a submission can complete it.
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    const VkResult result = vkCreateFence(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateFence", result);
        // Null marks the failure for both createCommandFence and the destructor.
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandFence::~VulkanCommandFence() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFence(device->vk, vk, nullptr);
    }
}

VulkanCommandSemaphore::VulkanCommandSemaphore(VulkanDevice* owner) : device(owner) {
    VkSemaphoreCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO;
    const VkResult result = vkCreateSemaphore(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateSemaphore", result);
        vk = VK_NULL_HANDLE;
    }
}

VulkanCommandSemaphore::~VulkanCommandSemaphore() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroySemaphore(device->vk, vk, nullptr);
    }
}

// Unlike the other create functions this has no null result, because the queue is picked from
// those the device already holds.
std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    auto fence = std::make_unique<VulkanCommandFence>(this);
    return fence->vk != VK_NULL_HANDLE ? std::move(fence) : nullptr;
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    auto semaphore = std::make_unique<VulkanCommandSemaphore>(this);
    return semaphore->vk != VK_NULL_HANDLE ? std::move(semaphore) : nullptr;
}

} // namespace rhi
