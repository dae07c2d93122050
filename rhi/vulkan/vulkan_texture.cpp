/*
 * Creates Vulkan images and the views they are used through, and destroys them again. A texture
 * either makes its own image, once its description has passed the device limits, or wraps an image
 * handed to it; both paths end in createDefaultView(). Failures are printed and show up as null
 * handles, not as exceptions, so a creator has to test the handles after construction. Views made
 * later keep a plain pointer to their texture and reach the device through it, so they must be
 * destroyed first.
 */
#include "rhi/vulkan/vulkan_texture.h"

#include <algorithm>
#include <bit>
#include <cstdio>

#include "rhi/vulkan/vulkan_common.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_format.h"
#include "rhi/vulkan/vulkan_pool.h"

namespace rhi {

VkImageAspectFlags vulkanTextureAspect(const RenderTextureDesc& desc, bool withStencil) {
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) == 0) {
        return VK_IMAGE_ASPECT_COLOR_BIT;
    }
    // Only this format ever gets the stencil bit. The constructors below pass false, so a
    // depth-stencil texture's default view shows depth alone, as Vulkan demands of a view that
    // shaders sample.
    if (withStencil && desc.format == RenderFormat::D32_FLOAT_S8X24_UINT) {
        return VK_IMAGE_ASPECT_DEPTH_BIT | VK_IMAGE_ASPECT_STENCIL_BIT;
    }
    return VK_IMAGE_ASPECT_DEPTH_BIT;
}

bool textureOutsideLimits(const RenderTextureDesc& desc, const VkPhysicalDeviceLimits& limits, char* reason,
                          size_t reasonSize) {
    // The largest width, height and depth of each dimension; a side it does not have is 1.
    const bool cube = (desc.flags & RenderTextureFlag::CUBE) != 0;
    uint32_t sides[3] = {1, 1, 1};
    const char* name = "";
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        sides[0] = limits.maxImageDimension1D;
        name = "1D";
        break;
    case RenderTextureDimension::TEXTURE_2D:
        // Cube faces have a device limit of their own, separate from that of plain 2D images.
        sides[0] = sides[1] = cube ? limits.maxImageDimensionCube : limits.maxImageDimension2D;
        name = cube ? "cube" : "2D";
        break;
    case RenderTextureDimension::TEXTURE_3D:
        sides[0] = sides[1] = sides[2] = limits.maxImageDimension3D;
        name = "3D";
        break;
    default:
        // Returning here also keeps an unknown dimension from reaching toVkImageType() in the
        // constructor.
        std::snprintf(reason, reasonSize, "a texture of unknown dimension %u", unsigned(desc.dimension));
        return true;
    }
    const uint32_t extent[3] = {desc.width, desc.height, desc.depth};
    for (int i = 0; i < 3; i++) {
        // Sides that the dimension lacks must be exactly 1: a 1D texture of height 2 is refused
        // because sides[1] is still 1.
        if (extent[i] == 0 || extent[i] > sides[i]) {
            std::snprintf(reason, reasonSize, "a %s texture of %u x %u x %u texels is outside the device's %u x %u x %u",
                          name, extent[0], extent[1], extent[2], sides[0], sides[1], sides[2]);
            return true;
        }
    }
    const uint32_t largest = std::max({desc.width, desc.height, desc.depth});
    // A full chain halves the largest side down to 1, which takes as many levels as that side has
    // bits: 1024 gives 11 and 1000 gives 10. The extent check above has already ruled out 0.
    const uint32_t fullChain = uint32_t(std::bit_width(largest));
    if (desc.mipLevels == 0 || desc.mipLevels > fullChain) {
        std::snprintf(reason, reasonSize, "%u mip levels where a side of %u texels has 1 to %u", desc.mipLevels, largest,
                      fullChain);
        return true;
    }
    if (desc.arraySize == 0 || desc.arraySize > limits.maxImageArrayLayers) {
        std::snprintf(reason, reasonSize, "%u array layers where the device has 1 to %u", desc.arraySize,
                      limits.maxImageArrayLayers);
        return true;
    }
    return false;
}

static VkImageType toVkImageType(RenderTextureDimension dimension) {
    switch (dimension) {
    case RenderTextureDimension::TEXTURE_1D: return VK_IMAGE_TYPE_1D;
    case RenderTextureDimension::TEXTURE_2D: return VK_IMAGE_TYPE_2D;
    case RenderTextureDimension::TEXTURE_3D: return VK_IMAGE_TYPE_3D;
    default: return VkImageType(VulkanInvalidEnum);
    }
}

// Makes an image that the texture owns, from madeThrough when that is not null. If the description
// is refused or creation fails, the constructor returns early without a default view.
VulkanTexture::VulkanTexture(VulkanDevice* owner, VulkanPool* madeThrough, const RenderTextureDesc& textureDesc)
    : device(owner), pool(madeThrough), ownsImage(true), desc(textureDesc) {
    char reason[160];
    if (textureOutsideLimits(desc, device->limits(), reason, sizeof(reason))) {
        printRefused("createTexture", "%s", reason);
        return;
    }
    imageFormat = toVkFormat(desc.format);
    // Needed before createDefaultView(), which copies it; later views also take their aspect from
    // it unless they are given a mask.
    imageSubresourceRange = {vulkanTextureAspect(desc, false), 0, desc.mipLevels, 0, desc.arraySize};

    VkImageCreateInfo info = {};

    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = toVkImageType(desc.dimension);
    info.format = imageFormat;
    info.extent = {desc.width, desc.height, desc.depth};
    info.mipLevels = desc.mipLevels;
    info.arrayLayers = desc.arraySize;
    // Vulkan's sample count bits have the value of the count itself, so 4 samples is
    // VK_SAMPLE_COUNT_4_BIT and a plain cast is enough. The count must be a power of two.
    info.samples = VkSampleCountFlagBits(desc.multisampling.sampleCount);
    info.tiling = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? VK_IMAGE_TILING_LINEAR
                                                                                 : VK_IMAGE_TILING_OPTIMAL;
    // The image starts without defined contents, so its first use has to be preceded by a
    // transition out of this layout.
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    device->applySharingMode(info);
    // Copying and sampling are possible for all images made here; the flags below only add uses.
    info.usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT | VK_IMAGE_USAGE_SAMPLED_BIT;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) info.usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) info.usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    if (desc.flags & RenderTextureFlag::STORAGE) info.usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // Vulkan requires this flag on the image before a cube view can be made of it, which
    // VulkanTextureView does for TEXTURE_CUBE.
    if (desc.flags & RenderTextureFlag::CUBE) info.flags |= VK_IMAGE_CREATE_CUBE_COMPATIBLE_BIT;
    // Vulkan wants this flag on a depth image that is to be rendered with custom sample locations.
    if ((desc.flags & RenderTextureFlag::DEPTH_TARGET) && desc.multisampling.sampleLocationsEnabled) {
        info.flags |= VK_IMAGE_CREATE_SAMPLE_LOCATIONS_COMPATIBLE_DEPTH_BIT_EXT;
    }

    MemoryAllocationDesc allocationDesc;
    allocationDesc.usage = MemoryUsage::GPU_ONLY;
    if (desc.committed) {
        allocationDesc.flags |= MemoryAllocationFlag::DEDICATED;
    }
    if (pool != nullptr) {
        allocationDesc.pool = pool->pool;
    }
    const VkResult result = device->allocator->createImage(info, allocationDesc, &vk, &allocation);
    if (result != VK_SUCCESS) {
        printVulkanError("vmaCreateImage", result);
        return;
    }
    if (!createDefaultView(imageFormat)) {
        release();  // a texture without its view is no texture: the create gives nothing
    }
}

// Wraps an image without taking ownership: release() will destroy the view but leave the image
// alone. The recorded format is viewFormat, not the one in the description. If the view cannot be
// made, imageView stays null while vk remains set.
VulkanTexture::VulkanTexture(VulkanDevice* owner, VkImage image, const RenderTextureDesc& textureDesc,
                             VkFormat viewFormat)
    : vk(image), device(owner), ownsImage(false), desc(textureDesc) {
    imageFormat = viewFormat;
    imageSubresourceRange = {vulkanTextureAspect(desc, false), 0, desc.mipLevels, 0, desc.arraySize};
    createDefaultView(viewFormat);
}

// Makes the view of all mip levels and layers. The members vk, desc and imageSubresourceRange must
// be set before the call.
bool VulkanTexture::createDefaultView(VkFormat viewFormat) {
    VkImageViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = vk;
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D:
        info.viewType = desc.arraySize > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        break;
    case RenderTextureDimension::TEXTURE_2D:
        // The choice depends on the layer count alone, so a cube texture with six layers gets a 2D
        // array view here; a cube view has to be asked for through createTextureView().
        info.viewType = desc.arraySize > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        break;
    case RenderTextureDimension::TEXTURE_3D:
        info.viewType = VK_IMAGE_VIEW_TYPE_3D;
        break;
    default:
        info.viewType = VkImageViewType(VulkanInvalidEnum);
        break;
    }
    info.format = viewFormat;
    info.components = {VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY, VK_COMPONENT_SWIZZLE_IDENTITY,
                       VK_COMPONENT_SWIZZLE_IDENTITY};
    info.subresourceRange = imageSubresourceRange;
    const VkResult result = vkCreateImageView(device->vk, &info, nullptr, &imageView);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", result);
        // Keeps release() from destroying a handle that was never made.
        imageView = VK_NULL_HANDLE;
        return false;
    }
    return true;
}

// May be called twice, as happens when the constructor gives up after a failed view and the
// destructor runs later: the handles are cleared, so the second call finds nothing to do. The view
// goes before the image it refers to.
void VulkanTexture::release() {
    if (imageView != VK_NULL_HANDLE) {
        vkDestroyImageView(device->vk, imageView, nullptr);
        imageView = VK_NULL_HANDLE;
    }
    if (ownsImage && (vk != VK_NULL_HANDLE || allocation != nullptr)) {
        device->allocator->destroyImage(vk, allocation);
    }
    vk = VK_NULL_HANDLE;
    allocation = nullptr;
}

VulkanTexture::~VulkanTexture() {
    // A default-constructed texture has no device, and release() destroys things through the
    // device.
    if (device != nullptr) {
        release();
    }
}

std::unique_ptr<RenderTextureView> VulkanTexture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    auto view = std::make_unique<VulkanTextureView>(this, viewDesc);
    // The view is built first and then tested by its handle; when Vulkan refused it, the caller
    // gets null and the empty view object is dropped.
    return view->vk != VK_NULL_HANDLE ? std::move(view) : nullptr;
}

void VulkanTexture::setName(const std::string&) {}

VulkanTextureView::VulkanTextureView(VulkanTexture* viewed, const RenderTextureViewDesc& viewDesc,
                                     VkImageAspectFlags aspectMask)
    : texture(viewed), desc(viewDesc) {
    // Counts are cut to what remains after the first level or layer, so a large count means "the
    // rest": 10 levels from slice 3 with 100 wanted gives 7. The subtraction is unsigned, so
    // mipSlice and arrayIndex must lie inside the texture.
    const uint32_t mipCount = std::min(texture->desc.mipLevels - desc.mipSlice, desc.mipLevels);
    const uint32_t layerCount = std::min(texture->desc.arraySize - desc.arrayIndex, desc.arraySize);
    VkImageViewCreateInfo info = {};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = texture->vk;
    switch (desc.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        info.viewType = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_1D_ARRAY : VK_IMAGE_VIEW_TYPE_1D;
        break;
    case RenderTextureViewDimension::TEXTURE_2D:
        info.viewType = layerCount > 1 ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
        break;
    case RenderTextureViewDimension::TEXTURE_3D:
        info.viewType = VK_IMAGE_VIEW_TYPE_3D;
        break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // A cube takes six layers, so 6 gives a single cube and 12 gives an array of two.
        info.viewType = layerCount > 6 ? VK_IMAGE_VIEW_TYPE_CUBE_ARRAY : VK_IMAGE_VIEW_TYPE_CUBE;
        break;
    default:
        info.viewType = VkImageViewType(VulkanInvalidEnum);
        break;
    }
    info.format = toVkFormat(desc.format);
    // The values 0 to 6 are exactly the range of VkComponentSwizzle, from identity to alpha, and
    // are passed on by number; anything larger leaves the channel as it is.
    auto swizzle = [](RenderSwizzle s) {
        return uint32_t(s) <= 6 ? VkComponentSwizzle(s) : VK_COMPONENT_SWIZZLE_IDENTITY;
    };
    info.components = {swizzle(desc.componentMapping.r), swizzle(desc.componentMapping.g),
                       swizzle(desc.componentMapping.b), swizzle(desc.componentMapping.a)};
    // A mask of 0 inherits the texture's aspect, which for a depth target is depth without
    // stencil.
    info.subresourceRange = {aspectMask != 0 ? aspectMask : texture->imageSubresourceRange.aspectMask, desc.mipSlice,
                             mipCount, desc.arrayIndex, layerCount};
    const VkResult result = vkCreateImageView(texture->device->vk, &info, nullptr, &vk);
    if (result != VK_SUCCESS) {
        printVulkanError("vkCreateImageView", result);
        vk = VK_NULL_HANDLE;
    }
}

// Reads the device through the texture, which must therefore still exist.
VulkanTextureView::~VulkanTextureView() {
    if (vk != VK_NULL_HANDLE) {
        vkDestroyImageView(texture->device->vk, vk, nullptr);
    }
}

} // namespace rhi
