/*
 * Couples a native framebuffer with the render pass it was made for, borrowing the device and
 * textures while owning its native handles and a depth view.
 */
#pragma once

#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;
struct VulkanTexture;
struct VulkanTextureView;

struct VulkanFramebuffer : RenderFramebuffer {
    VulkanDevice* device = nullptr;
    VkFramebuffer vk = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    std::vector<const VulkanTexture*> colorAttachments;
    const VulkanTexture* depthAttachment = nullptr;
    // Set only for depth-stencil targets. The type is incomplete here, so the destructor is
    // defined where it is complete.
    std::unique_ptr<VulkanTextureView> depthView;
    bool depthAttachmentReadOnly = false;
    uint32_t width = 0;
    uint32_t height = 0;

    VulkanFramebuffer(VulkanDevice* device, const RenderFramebufferDesc& desc);
    ~VulkanFramebuffer() override;
    uint32_t getWidth() const override;
    uint32_t getHeight() const override;
};

} // namespace rhi
