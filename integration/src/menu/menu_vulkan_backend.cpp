/*
 * Brings ImGui's Vulkan renderer up in stages and stops at the first one that fails, leaving
 * ready_ false. The constructor loads the entry points, makes the render pass and descriptor pool,
 * initialises ImGui's backend with both and then uploads the font atlas. After that record() draws
 * into the list's own pass, and release() takes down whichever stages were reached. Failures
 * inside ImGui's backend come back through one process-wide flag, set by note_result and read by
 * the constructor and uploadFonts. An ImGui context has to be current throughout.
 */
#include "integration/src/menu/menu_vulkan_backend.h"

#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_command_queue.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_framebuffer.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipeline.h"

#include <imgui.h>
#include <imgui_impl_vulkan.h>

#include <cstdio>
#include <mutex>

namespace {

constexpr uint32_t kFontDescriptors = 8;

// ImGui's backend reports failed calls here; it goes on regardless, so the failure is
// remembered and the backend given up.
bool backend_call_failed = false;

// A later success does not reset the flag, so one failure anywhere in a sequence of backend calls
// is still visible when the sequence ends; only the constructor clears it.
void note_result(VkResult result) {
    if (result == VK_SUCCESS) return;
    std::fprintf(stderr, "MENU vulkan call failed result=%d\n", static_cast<int>(result));
    backend_call_failed = true;
}

// The instance travels as the untyped user pointer of ImGui's loader callback, so it is cast back
// to the handle here.
PFN_vkVoidFunction load_entry(const char* name, void* instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

} // namespace

MenuVulkanBackend::MenuVulkanBackend(rhi::VulkanDevice* device, rhi::VulkanCommandList* list,
                                     VkFormat swapChainFormat)
    : device_(device) {
    // The flag outlives the object, so a failure left by an earlier backend would otherwise keep
    // this one from becoming ready.
    backend_call_failed = false;
    VkInstance instance = device->renderInterface->instance;
    if (!ImGui_ImplVulkan_LoadFunctions(load_entry, instance)) return;

    // ImGui builds its pipeline against this pass, but record() draws inside the list's pass.
    // Vulkan allows that only when the two are compatible, so format and sample count here have to
    // agree with the framebuffer drawn to.
    renderPass_ = rhi::VulkanGraphicsPipeline::createRenderPass(device, &swapChainFormat, 1, VK_FORMAT_UNDEFINED,
                                                                VK_SAMPLE_COUNT_1_BIT);
    if (renderPass_ == VK_NULL_HANDLE) return;

    // The font's one descriptor set comes from a pool of the menu's own, made again with the
    // backend (the backend never gives its set back).
    const VkDescriptorPoolSize size = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, kFontDescriptors};
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    poolInfo.maxSets = kFontDescriptors;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &size;
    if (vkCreateDescriptorPool(device->vk, &poolInfo, nullptr, &descriptorPool_) != VK_SUCCESS) {
        // Vulkan does not define the handle after a failed creation; null keeps release() from
        // destroying it.
        descriptorPool_ = VK_NULL_HANDLE;
        return;
    }

    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = instance;
    info.PhysicalDevice = device->physicalDevice;
    info.Device = device->vk;
    // Family and queue are those of the list; uploadFonts makes its command pool for the same
    // family, as the queue it submits to requires.
    info.QueueFamily = list->commandQueue->familyIndex;
    info.Queue = list->commandQueue->queue->vk;
    info.DescriptorPool = descriptorPool_;
    info.MinImageCount = 2;
    // ImGui keeps this many sets of vertex and index buffers and takes them in turn: with 2, the
    // third record() writes over the buffers of the first, whose frame must have finished on the
    // GPU by then.
    info.ImageCount = 2;
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = note_result;
    initialised_ = ImGui_ImplVulkan_Init(&info, renderPass_);
    // The upload runs only after a start without failed calls. initialised_ can be true while
    // ready_ stays false, and release() then still has to shut ImGui's backend down.
    ready_ = initialised_ && !backend_call_failed && uploadFonts(list);
}

MenuVulkanBackend::~MenuVulkanBackend() { release(); }

bool MenuVulkanBackend::uploadFonts(rhi::VulkanCommandList* list) {
    // The copy into the font image runs outside the present pass: a command buffer of its own
    // on the present queue, waited for here.
    VkDevice vk = device_->vk;
    VkCommandPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO;
    poolInfo.flags = VK_COMMAND_POOL_CREATE_TRANSIENT_BIT;
    poolInfo.queueFamilyIndex = list->commandQueue->familyIndex;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (vkCreateCommandPool(vk, &poolInfo, nullptr, &pool) != VK_SUCCESS) return false;

    bool uploaded = false;
    VkCommandBuffer buffer = VK_NULL_HANDLE;
    VkFence fence = VK_NULL_HANDLE;
    VkCommandBufferAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO;
    allocateInfo.commandPool = pool;
    allocateInfo.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
    allocateInfo.commandBufferCount = 1;
    VkFenceCreateInfo fenceInfo = {};
    fenceInfo.sType = VK_STRUCTURE_TYPE_FENCE_CREATE_INFO;
    VkCommandBufferBeginInfo beginInfo = {};
    beginInfo.sType = VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO;
    beginInfo.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    // The chain stops at the first failure, so the fence may still be null at the cleanup below;
    // the command buffer needs no cleanup of its own because it goes with its pool.
    if (vkAllocateCommandBuffers(vk, &allocateInfo, &buffer) == VK_SUCCESS &&
        vkCreateFence(vk, &fenceInfo, nullptr, &fence) == VK_SUCCESS &&
        vkBeginCommandBuffer(buffer, &beginInfo) == VK_SUCCESS) {
        const bool recorded = ImGui_ImplVulkan_CreateFontsTexture(buffer);
        // Ending comes first in the condition so that the recording is closed even when ImGui
        // reported a failure.
        if (vkEndCommandBuffer(buffer) == VK_SUCCESS && recorded && !backend_call_failed) {
            VkSubmitInfo submit = {};
            submit.sType = VK_STRUCTURE_TYPE_SUBMIT_INFO;
            submit.commandBufferCount = 1;
            submit.pCommandBuffers = &buffer;
            rhi::VulkanQueue* queue = list->commandQueue->queue;
            VkResult result;
            {
                // Vulkan requires that a queue is used by one thread at a time. The lock covers
                // the submission alone, so the wait for the fence does not hold up other users of
                // the queue.
                std::lock_guard lock(*queue->mutex);
                result = vkQueueSubmit(queue->vk, 1, &submit, fence);
            }
            uploaded = result == VK_SUCCESS && vkWaitForFences(vk, 1, &fence, VK_TRUE, UINT64_MAX) == VK_SUCCESS;
        }
        // Frees the staging memory that the copy reads from, hence after the wait; it is also
        // reached when nothing was submitted.
        ImGui_ImplVulkan_DestroyFontUploadObjects();
    }
    if (fence != VK_NULL_HANDLE) vkDestroyFence(vk, fence, nullptr);
    vkDestroyCommandPool(vk, pool, nullptr);
    return uploaded;
}

void MenuVulkanBackend::record(ImDrawData* drawData, rhi::VulkanCommandList* list,
                               rhi::RenderFramebuffer* framebuffer) {
    if (list->targetFramebuffer != framebuffer) list->setFramebuffer(framebuffer);
    // ImGui records draw commands without beginning a render pass itself, and Vulkan accepts them
    // only inside one.
    list->checkActiveRenderPass();
    ImGui_ImplVulkan_RenderDrawData(drawData, list->commandBuffer);
    // The backend bound its own pipeline and layout: what the list remembers is bound no more.
    list->activeGraphicsPipeline = nullptr;
    list->activeGraphicsPipelineLayout = nullptr;
}

void MenuVulkanBackend::release() {
    // Goes by initialised_, not ready_, so a backend whose font upload failed is shut down too.
    // ImGui goes first, while the pool and pass it was given still exist.
    if (initialised_) ImGui_ImplVulkan_Shutdown();
    initialised_ = false;
    ready_ = false;
    if (descriptorPool_ != VK_NULL_HANDLE) vkDestroyDescriptorPool(device_->vk, descriptorPool_, nullptr);
    if (renderPass_ != VK_NULL_HANDLE) vkDestroyRenderPass(device_->vk, renderPass_, nullptr);
    descriptorPool_ = VK_NULL_HANDLE;
    renderPass_ = VK_NULL_HANDLE;
}
