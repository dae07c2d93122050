#include "rhi/vulkan/vulkan_command_queue.h"

#include <mutex>

#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_swap_chain.h"

namespace rhi {

VulkanCommandQueue::VulkanCommandQueue(VulkanDevice* owner, RenderCommandListType listType)
    : device(owner), type(listType) {
    familyIndex = device->queueFamilyFor(type);
    std::vector<VulkanQueue>& familyQueues = device->queues[familyIndex];
    uint32_t chosen = 0;
    for (uint32_t i = 1; i < familyQueues.size(); i++) {
        if (familyQueues[i].virtualQueues.size() < familyQueues[chosen].virtualQueues.size()) {
            chosen = i;
        }
    }
    queue = &familyQueues[chosen];
    if (queue->mutex == nullptr) {
        queue->mutex = std::make_unique<std::mutex>();
    }
    queue->virtualQueues.insert(this);
    queueIndex = chosen;
}

VulkanCommandQueue::~VulkanCommandQueue() {
    queue->virtualQueues.erase(this);
}

std::unique_ptr<RenderCommandList> VulkanCommandQueue::createCommandList() {
    return std::make_unique<VulkanCommandList>(this);
}

std::unique_ptr<RenderSwapChain> VulkanCommandQueue::createSwapChain(const RenderSwapChainDesc& desc) {
    return std::make_unique<VulkanSwapChain>(this, desc);
}

void VulkanCommandQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                             RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                             RenderCommandSemaphore** signalSemaphores,
                                             uint32_t signalSemaphoreCount, RenderCommandFence* signalFence) {
    std::vector<VkSemaphore>& waits = scratchVector<VkSemaphore, 60>();
    std::vector<VkPipelineStageFlags>& waitStages = scratchVector<VkPipelineStageFlags, 60>();
    std::vector<VkSemaphore>& signals = scratchVector<VkSemaphore, 61>();
    std::vector<VkCommandBuffer>& buffers = scratchVector<VkCommandBuffer, 60>();
    for (uint32_t i = 0; i < waitSemaphoreCount; i++) {
        waits.push_back(static_cast<VulkanCommandSemaphore*>(waitSemaphores[i])->vk);
        // Everything in the submission waits: copies and compute work may touch what the
        // semaphore guards as well as colour output.
        waitStages.push_back(VK_PIPELINE_STAGE_ALL_COMMANDS_BIT);
    }
    for (uint32_t i = 0; i < signalSemaphoreCount; i++) {
        signals.push_back(static_cast<VulkanCommandSemaphore*>(signalSemaphores[i])->vk);
    }
    for (uint32_t i = 0; i < commandListCount; i++) {
        buffers.push_back(static_cast<const VulkanCommandList*>(commandLists[i])->commandBuffer);
    }
    VkSubmitInfo submit = {};
    submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
    if (waitSemaphoreCount > 0) {
        submit.waitSemaphoreCount = waitSemaphoreCount;
        submit.pWaitSemaphores = waits.data();
        submit.pWaitDstStageMask = waitStages.data();
    }
    submit.commandBufferCount = commandListCount;
    submit.pCommandBuffers = buffers.data();
    if (signalSemaphoreCount > 0) {
        submit.signalSemaphoreCount = signalSemaphoreCount;
        submit.pSignalSemaphores = signals.data();
    }
    const VkFence fence = signalFence != nullptr ? static_cast<VulkanCommandFence*>(signalFence)->vk : VK_NULL_HANDLE;
    VkResult result;
    {
        std::lock_guard<std::mutex> lock(*queue->mutex);
        result = vkQueueSubmit(queue->vk, 1, &submit, fence);
    }
    if (result != VK_SUCCESS) {
        printVulkanError("vkQueueSubmit", result);
    }
}

void VulkanCommandQueue::waitForCommandFence(RenderCommandFence* fence) {
    VkFence handle = static_cast<VulkanCommandFence*>(fence)->vk;
    const VkResult result = vkWaitForFences(device->vk, 1, &handle, VK_TRUE, UINT64_MAX);
    if (result != VK_SUCCESS) {
        printVulkanError("vkWaitForFences", result);
        return;
    }
    vkResetFences(device->vk, 1, &handle);
}

VulkanCommandFence::VulkanCommandFence(VulkanDevice* owner) : device(owner) {
    VkFenceCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    const VkResult result = vkCreateFence(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateFence", result);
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

std::unique_ptr<RenderCommandQueue> VulkanDevice::createCommandQueue(RenderCommandListType type) {
    return std::make_unique<VulkanCommandQueue>(this, type);
}

std::unique_ptr<RenderCommandFence> VulkanDevice::createCommandFence() {
    return std::make_unique<VulkanCommandFence>(this);
}

std::unique_ptr<RenderCommandSemaphore> VulkanDevice::createCommandSemaphore() {
    return std::make_unique<VulkanCommandSemaphore>(this);
}

} // namespace rhi
