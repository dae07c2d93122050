#pragma once

#include "rhi/render_interface.h"
#include "rhi/vulkan/memory_allocator.h"
#include "rhi/vulkan/vulkan_include.h"

namespace rhi {

struct VulkanDevice;
struct VulkanPool;

// Aspect of a texture in barriers, copies and views: colour; depth for depth targets, with
// stencil as well for the depth-stencil format when asked for.
VkImageAspectFlags vulkanTextureAspect(const RenderTextureDesc& desc, bool withStencil);

// Why a device with these limits cannot make the texture (every extent, the mip count and the
// layer count at least 1 and within the limits of its dimension), written into reason;
// false when it can.
bool textureOutsideLimits(const RenderTextureDesc& desc, const VkPhysicalDeviceLimits& limits, char* reason,
                          size_t reasonSize);

struct VulkanTexture : RenderTexture {
    VkImage vk = VK_NULL_HANDLE;
    VkImageView imageView = VK_NULL_HANDLE;
    VkFormat imageFormat = VK_FORMAT_UNDEFINED;
    VkImageSubresourceRange imageSubresourceRange = {};
    VulkanDevice* device = nullptr;
    VulkanPool* pool = nullptr;
    MemoryAllocation* allocation = nullptr;
    RenderTextureLayout textureLayout = RenderTextureLayout::UNKNOWN;
    uint32_t barrierStages = 0;
    bool ownsImage = false;
    // A swap-chain image that was acquired and has not been through a barrier since: its first
    // barrier must come after the presentation engine has finished reading it.
    bool acquiredFromSwapChain = false;
    RenderTextureDesc desc;

    VulkanTexture(VulkanDevice* device, VulkanPool* pool, const RenderTextureDesc& desc);
    // A texture around an image that belongs to someone else (a swap chain).
    VulkanTexture(VulkanDevice* device, VkImage image, const RenderTextureDesc& desc, VkFormat viewFormat);
    VulkanTexture() = default;
    ~VulkanTexture() override;
    void release();

    std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
    void setName(const std::string& name) override;

    bool createDefaultView(VkFormat viewFormat);
};

struct VulkanTextureView : RenderTextureView {
    VkImageView vk = VK_NULL_HANDLE;
    VulkanTexture* texture = nullptr;
    RenderTextureViewDesc desc;

    // The view covers the texture's own aspect unless another aspect mask is given (a
    // depth-stencil attachment needs both aspects).
    VulkanTextureView(VulkanTexture* texture, const RenderTextureViewDesc& desc, VkImageAspectFlags aspectMask = 0);
    ~VulkanTextureView() override;
};

} // namespace rhi
