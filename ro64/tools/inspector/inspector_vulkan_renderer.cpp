/*
 * Runs the GUI library's Vulkan renderer on the device, queue and surface format that the swap
 * chain already uses. Creation goes in dependency order: entry points, render pass, descriptor
 * pool, the library's own setup, then the font upload, which needs that setup and is waited for.
 * The handles gather in one owning object as they are made, so a return at any step releases what
 * exists by then. Afterwards a frame is started with newFrame and its draw data recorded by render
 * into a command list the caller supplies.
 */
#include "ro64/tools/inspector/inspector_vulkan_renderer.h"

// The backend headers come first: they bring the entry points through volk, and the GUI's
// Vulkan renderer is compiled without prototypes of its own.
#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_command_queue.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_interface.h"
#include "rhi/vulkan/vulkan_pipeline.h"
#include "rhi/vulkan/vulkan_swap_chain.h"

#include <algorithm>
#include <cstdio>

#include "imgui.h"
#include "imgui_impl_vulkan.h"

namespace RO64 {

// Owns what creation has made so far. The device is borrowed and has to outlive this object, since
// the destructor destroys through it.
struct InspectorVulkanRenderer::Objects {
    rhi::VulkanDevice* device = nullptr;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool = VK_NULL_HANDLE;
    bool initialized = false;

    // The library shuts down first, because its pipeline and descriptor sets were made from the
    // render pass and pool destroyed after it. Each step is guarded, so a half-built object can be
    // destroyed too.
    ~Objects() {
        if (initialized) {
            ImGui_ImplVulkan_Shutdown();
        }
        if (descriptorPool != VK_NULL_HANDLE) {
            vkDestroyDescriptorPool(device->vk, descriptorPool, nullptr);
        }
        if (renderPass != VK_NULL_HANDLE) {
            vkDestroyRenderPass(device->vk, renderPass, nullptr);
        }
    }
};

namespace {

// The instance arrives as the library's opaque user pointer, the second argument of the load call
// in create.
PFN_vkVoidFunction loadEntryPoint(const char* name, void* instance) {
    return vkGetInstanceProcAddr(static_cast<VkInstance>(instance), name);
}

// Reports and carries on. The code is printed as unsigned hex, so a negative Vulkan error such as
// -4 appears as 0xFFFFFFFC.
void checkResult(VkResult result) {
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "ImGui Vulkan Backend failed with error code 0x%X.\n", unsigned(result));
    }
}

// Records the font texture's upload on a list of the swap chain's queue and waits for it:
// the upload copies and changes layouts, which a render pass does not allow.
bool uploadFonts(rhi::RenderDevice* device, rhi::VulkanSwapChain* swapChain) {
    std::unique_ptr<rhi::RenderCommandList> list = swapChain->commandQueue->createCommandList();
    std::unique_ptr<rhi::RenderCommandFence> fence = device->createCommandFence();
    if (list == nullptr || fence == nullptr) {
        return false;
    }
    list->begin();
    // The outcome is kept rather than returned at once, so that the list is still ended and
    // submitted and the upload objects are released.
    const bool recorded =
        ImGui_ImplVulkan_CreateFontsTexture(static_cast<rhi::VulkanCommandList*>(list.get())->commandBuffer);
    list->end();
    const rhi::RenderCommandList* lists[] = {list.get()};
    if (swapChain->commandQueue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, fence.get()) !=
        rhi::RenderQueueResult::SUCCESS) {
        return false;
    }
    // The GPU reads the staging buffer until the fence signals, so the upload objects may go only
    // after this wait.
    swapChain->commandQueue->waitForCommandFence(fence.get());
    ImGui_ImplVulkan_DestroyFontUploadObjects();
    return recorded;
}

} // namespace

InspectorVulkanRenderer::InspectorVulkanRenderer(std::unique_ptr<Objects> made) : objects(std::move(made)) {}

// Defaulted here, where Objects is complete; the unique_ptr could not delete it from the header.
InspectorVulkanRenderer::~InspectorVulkanRenderer() = default;

std::unique_ptr<InspectorVulkanRenderer> InspectorVulkanRenderer::create(rhi::RenderDevice* renderDevice,
                                                                         rhi::RenderSwapChain* renderSwapChain) {
    if (renderDevice == nullptr || renderSwapChain == nullptr) {
        return nullptr;
    }
    auto* device = static_cast<rhi::VulkanDevice*>(renderDevice);
    auto* swapChain = static_cast<rhi::VulkanSwapChain*>(renderSwapChain);
    const VkInstance instance = device->renderInterface->instance;
    // The loader also asks for the surface entry points, which the renderer's instance has.
    if (!ImGui_ImplVulkan_LoadFunctions(&loadEntryPoint, instance)) {
        std::fprintf(stderr, "Inspector: the GUI's Vulkan entry points could not be loaded.\n");
        return nullptr;
    }

    auto objects = std::make_unique<Objects>();
    objects->device = device;
    const VkFormat format = swapChain->pickedSurfaceFormat.format;
    // One colour attachment in the swap chain's format with one sample. The pass that render
    // records into must be compatible with this one, or the library's pipeline cannot be used in
    // it.
    objects->renderPass =
        rhi::VulkanGraphicsPipeline::createRenderPass(device, &format, 1, VK_FORMAT_UNDEFINED, VK_SAMPLE_COUNT_1_BIT);
    if (objects->renderPass == VK_NULL_HANDLE) {
        std::fprintf(stderr, "Inspector: no render pass for the GUI.\n");
        return nullptr;
    }

    const VkDescriptorPoolSize poolSize = {VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER, 8};
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // Lets descriptor sets be returned one at a time; without the flag Vulkan only allows the
    // whole pool to be reset.
    poolInfo.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    poolInfo.maxSets = 8;
    poolInfo.poolSizeCount = 1;
    poolInfo.pPoolSizes = &poolSize;
    const VkResult poolResult = vkCreateDescriptorPool(device->vk, &poolInfo, nullptr, &objects->descriptorPool);
    if (poolResult != VK_SUCCESS) {
        checkResult(poolResult);
        return nullptr;
    }

    ImGui_ImplVulkan_InitInfo info = {};
    info.Instance = instance;
    info.PhysicalDevice = device->physicalDevice;
    info.Device = device->vk;
    info.QueueFamily = swapChain->commandQueue->familyIndex;
    info.Queue = swapChain->commandQueue->queue->vk;
    info.DescriptorPool = objects->descriptorPool;
    info.Subpass = 0;
    // One vertex buffer per swap-chain image, reused in turn.
    info.MinImageCount = 2;
    // The count may not be below the minimum of 2 given above: one texture still gives 2, three
    // give 3.
    info.ImageCount = std::max(2u, swapChain->getTextureCount());
    info.MSAASamples = VK_SAMPLE_COUNT_1_BIT;
    info.CheckVkResultFn = &checkResult;
    if (!ImGui_ImplVulkan_Init(&info, objects->renderPass)) {
        std::fprintf(stderr, "Inspector: the GUI's Vulkan renderer could not be set up.\n");
        return nullptr;
    }
    // Set before the font upload, so that a failed upload still shuts the library down when
    // objects is destroyed.
    objects->initialized = true;
    if (!uploadFonts(device, swapChain)) {
        std::fprintf(stderr, "Inspector: the GUI's font could not be uploaded.\n");
        return nullptr;
    }
    return std::unique_ptr<InspectorVulkanRenderer>(new InspectorVulkanRenderer(std::move(objects)));
}

void InspectorVulkanRenderer::newFrame() { ImGui_ImplVulkan_NewFrame(); }

void InspectorVulkanRenderer::render(ImDrawData* drawData, rhi::RenderCommandList* commandList) {
    auto* list = static_cast<rhi::VulkanCommandList*>(commandList);
    // Comes before the library records, because its draw commands are valid only inside a render
    // pass.
    list->checkActiveRenderPass();
    ImGui_ImplVulkan_RenderDrawData(drawData, list->commandBuffer);
}

} // namespace RO64
