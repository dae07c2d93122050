/*
 * Turns a list of colour and depth attachments into a render pass with one subpass and a
 * framebuffer that matches it. The constructor checks the colour attachments first, then gathers
 * image views and attachment descriptions in the same order, colours before depth, and creates the
 * render pass before the framebuffer that refers to it. A failure on the way leaves the
 * framebuffer handle null; createFramebuffer tests that handle and returns null, and the
 * destructor releases whatever had been made by then.
 */
#include "rhi/vulkan/vulkan_framebuffer.h"

#include <algorithm>

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_format.h"
#include "rhi/vulkan/vulkan_texture.h"

namespace rhi {

// The size of the mip level that a view starts at (the texture's own size without a view): a
// framebuffer on a smaller mip must not be larger than it, or draws and clears run past it.
static void attachmentSize(const VulkanTexture* texture, const VulkanTextureView* view, uint32_t& width,
                           uint32_t& height) {
    const uint32_t mip = view != nullptr ? view->desc.mipSlice : 0;
    // Each mip halves the size, rounding down, and stops at 1: a 1920x1080 texture viewed at mip 3
    // gives 240x135, and a width of 5 at mip 3 shifts to 0 and is raised to 1.
    width = std::max(1u, texture->desc.width >> mip);
    height = std::max(1u, texture->desc.height >> mip);
}

// Failure is reported through a null vk, not a return value, so code that builds this object
// directly has to test vk. The textures and views in the description are borrowed and must outlive
// the framebuffer.
VulkanFramebuffer::VulkanFramebuffer(VulkanDevice* owner, const RenderFramebufferDesc& desc)
    : device(owner), depthAttachmentReadOnly(desc.depthAttachmentReadOnly) {
    // This pass runs before anything is created, so the next loop can dereference its choice
    // without testing again. View and texture arrays may complement each other: views {v0, null}
    // with textures {null, t1} is accepted, using v0 for the first and t1 for the second.
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const bool viewed = desc.colorAttachmentViews != nullptr && desc.colorAttachmentViews[i] != nullptr;
        if (!viewed && (desc.colorAttachments == nullptr || desc.colorAttachments[i] == nullptr)) {
            printRefused("createFramebuffer", "colour attachment %u is null", i);
            return;
        }
    }
    // Entry n of imageViews and entry n of attachments must describe the same attachment, because
    // Vulkan pairs the framebuffer's views with the render pass's attachments by index. Push to
    // both or to neither.
    std::vector<VkImageView>& imageViews = scratchVector<VkImageView, 50>();
    std::vector<VkAttachmentDescription>& attachments = scratchVector<VkAttachmentDescription, 50>();
    std::vector<VkAttachmentReference>& colorReferences = scratchVector<VkAttachmentReference, 50>();
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const VulkanTextureView* view = desc.colorAttachmentViews != nullptr
                                            ? static_cast<const VulkanTextureView*>(desc.colorAttachmentViews[i])
                                            : nullptr;
        const VulkanTexture* texture =
            view != nullptr ? view->texture : static_cast<const VulkanTexture*>(desc.colorAttachments[i]);
        // A view may reinterpret the texture in another format, and Vulkan requires the
        // attachment's format to equal that of the view, so the view's format wins over the
        // texture's.
        const VkFormat format = view != nullptr ? toVkFormat(view->desc.format) : texture->imageFormat;
        colorAttachments.push_back(texture);
        imageViews.push_back(view != nullptr ? view->vk : texture->imageView);
        // Only the first colour attachment sets the size. The others are not compared with it, so
        // the caller must supply attachments at least that large.
        if (i == 0) {
            attachmentSize(texture, view, width, height);
        }
        VkAttachmentDescription attachment = {};
        attachment.format = format;
        attachment.samples = VkSampleCountFlagBits(texture->desc.multisampling.sampleCount);
        // Loading and storing keep the earlier contents when a pass is begun again on the same
        // target; a clear therefore has to be recorded as a command of its own.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Equal initial and final layouts mean the render pass performs no layout change: the
        // image must already be in this layout when the pass begins, and is still in it
        // afterwards.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
        attachments.push_back(attachment);
    }

    VkAttachmentReference depthReference = {};
    const bool hasDepth = desc.depthAttachment != nullptr || desc.depthAttachmentView != nullptr;
    if (hasDepth) {
        // A given view takes precedence over a given texture, and then also decides the format and
        // the mip that is rendered to.
        const auto* givenView = static_cast<const VulkanTextureView*>(desc.depthAttachmentView);
        depthAttachment =
            givenView != nullptr ? givenView->texture : static_cast<const VulkanTexture*>(desc.depthAttachment);
        const RenderFormat format = givenView != nullptr ? givenView->desc.format : depthAttachment->desc.format;
        VkImageView imageView = givenView != nullptr ? givenView->vk : depthAttachment->imageView;
        if (format == RenderFormat::D32_FLOAT_S8X24_UINT) {
            // Depth-stencil targets get an attachment view that the framebuffer makes and keeps,
            // covering the stencil aspect too, so that stencil clears, tests and writes reach it.
            RenderTextureViewDesc viewDesc;
            // Starting from the caller's description keeps its mip and format choices; only the
            // aspects differ in the new view. Without one, the format and dimension come from the
            // texture and the other fields keep their defaults.
            if (givenView != nullptr) {
                viewDesc = givenView->desc;
            } else {
                viewDesc.format = depthAttachment->desc.format;
                switch (depthAttachment->desc.dimension) {
                case RenderTextureDimension::TEXTURE_1D: viewDesc.dimension = RenderTextureViewDimension::TEXTURE_1D; break;
                case RenderTextureDimension::TEXTURE_3D: viewDesc.dimension = RenderTextureViewDimension::TEXTURE_3D; break;
                default: viewDesc.dimension = RenderTextureViewDimension::TEXTURE_2D; break;
                }
            }
            depthView = std::make_unique<VulkanTextureView>(const_cast<VulkanTexture*>(depthAttachment), viewDesc,
                                                            VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT);
            imageView = depthView->vk;
            if (imageView == VK_NULL_HANDLE) {
                return;  // the view wrote its line
            }
        }
        imageViews.push_back(imageView);
        // Depth decides the size only in a depth-only framebuffer; otherwise the first colour
        // attachment has already done so.
        if (desc.colorAttachmentsCount == 0) {
            attachmentSize(depthAttachment, givenView, width, height);
        }
        const VkImageLayout layout = depthAttachmentReadOnly ? VK_IMAGE_LAYOUT_DEPTH_STENCIL_READ_ONLY_OPTIMAL
                                                             : VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        VkAttachmentDescription attachment = {};
        attachment.format = toVkFormat(format);
        attachment.samples = VkSampleCountFlagBits(depthAttachment->desc.multisampling.sampleCount);
        // A store operation counts as a write even when the contents are unchanged. The NONE
        // operations avoid that access for read-only depth, but their values are valid only with
        // the load-store-op-none extension, hence the flag; without it, load and store preserve
        // the contents.
        if (depthAttachmentReadOnly && device->loadStoreOpNoneSupported) {
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_NONE_EXT;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_NONE_EXT;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_NONE_EXT;
        } else {
            attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
            attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
            attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        }
        attachment.initialLayout = layout;
        attachment.finalLayout = layout;
        // The index is taken before the push, so it is the depth attachment's own position: with
        // two colour attachments it is 2.
        depthReference = {uint32_t(attachments.size()), layout};
        attachments.push_back(attachment);
    }

    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = hasDepth ? &depthReference : nullptr;
    VkRenderPassCreateInfo passInfo = {};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = uint32_t(attachments.size());
    passInfo.pAttachments = attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkResult result = vkCreateRenderPass(device->vk, &passInfo, nullptr, &renderPass);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateRenderPass", result);
        // The null handle is what keeps the destructor from destroying a render pass that was
        // never created.
        renderPass = VK_NULL_HANDLE;
        return;
    }

    VkFramebufferCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO;
    info.renderPass = renderPass;
    info.attachmentCount = uint32_t(imageViews.size());
    info.pAttachments = imageViews.data();
    info.width = width;
    info.height = height;
    info.layers = 1;
    result = vkCreateFramebuffer(device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateFramebuffer", result);
        vk = VK_NULL_HANDLE;
    }
}

// Also runs on partly built objects, hence the null tests. The framebuffer goes before the depth
// view it refers to, and the device must still be alive.
VulkanFramebuffer::~VulkanFramebuffer() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyFramebuffer(device->vk, vk, nullptr);
    }
    if (renderPass != VK_NULL_HANDLE) {
        vkDestroyRenderPass(device->vk, renderPass, nullptr);
    }
    depthView.reset();
}

uint32_t VulkanFramebuffer::getWidth() const {
    return width;
}

uint32_t VulkanFramebuffer::getHeight() const {
    return height;
}

// When the framebuffer call failed after the render pass was made, returning null destroys the
// local object, and its destructor frees that render pass.
std::unique_ptr<RenderFramebuffer> VulkanDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
    auto framebuffer = std::make_unique<VulkanFramebuffer>(this, desc);
    return framebuffer->vk != VK_NULL_HANDLE ? std::move(framebuffer) : nullptr;
}

} // namespace rhi
