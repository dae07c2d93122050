// ImGui's Vulkan renderer backend on the renderer's own device: its entry points asked of
// the renderer's instance, a render pass for the swap chain's format, a descriptor pool of
// its own, and the font atlas uploaded through a command buffer of its own on the present
// queue. The backend keeps one copy per process, so there is at most one of these at a time.
#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {
struct VulkanCommandList;
struct VulkanDevice;
}

struct ImDrawData;

class MenuVulkanBackend {
public:
    // Made on the present thread with the list the draw hook was given; valid() tells
    // whether every step worked.
    MenuVulkanBackend(rhi::VulkanDevice* device, rhi::VulkanCommandList* list, VkFormat swapChainFormat);
    ~MenuVulkanBackend();
    MenuVulkanBackend(const MenuVulkanBackend&) = delete;
    MenuVulkanBackend& operator=(const MenuVulkanBackend&) = delete;

    bool valid() const { return ready_; }
    // Records the frame's draw data into the list's render pass on its framebuffer.
    void record(ImDrawData* drawData, rhi::VulkanCommandList* list, rhi::RenderFramebuffer* framebuffer);

private:
    bool uploadFonts(rhi::VulkanCommandList* list);
    void release();

    rhi::VulkanDevice* device_;
    VkRenderPass renderPass_ = VK_NULL_HANDLE;
    VkDescriptorPool descriptorPool_ = VK_NULL_HANDLE;
    bool initialised_ = false;     // ImGui's backend is up
    bool ready_ = false;
};
