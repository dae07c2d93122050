/*
 * Builds framebuffers by writing one descriptor per attachment into the device's render-target and
 * depth-stencil heaps. Creation records each heap index in the framebuffer as it goes, and the
 * destructor returns the recorded indices. That pairing also cleans up a creation that stops
 * halfway. The device and its target heaps must therefore outlive the framebuffers made from them.
 */
#include "rhi/d3d12/d3d12_framebuffer.h"

#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_sampler.h"
#include "rhi/d3d12/d3d12_texture.h"

namespace rhi {

std::unique_ptr<D3D12Framebuffer> D3D12Framebuffer::create(D3D12Device* device, const RenderFramebufferDesc& desc) {
    // Made first, so that each early return below destroys it and frees the descriptors taken so
    // far.
    auto framebuffer = std::make_unique<D3D12Framebuffer>(device);
    for (uint32_t i = 0; i < desc.colorAttachmentsCount; i++) {
        const auto* view = desc.colorAttachmentViews != nullptr
                               ? static_cast<const D3D12TextureView*>(desc.colorAttachmentViews[i])
                               : nullptr;
        // A view, where given, decides the texture, and the plain attachment at the same index is
        // not consulted.
        const auto* texture = view != nullptr ? view->texture
                                              : static_cast<const D3D12Texture*>(desc.colorAttachments[i]);
        if (texture == nullptr) {
            printRefused("createFramebuffer", "colour attachment %u is null", i);
            return nullptr;
        }
        const uint32_t index = device->colorTargetHeapAllocator->allocate(1);
        if (index == D3D12DescriptorHeapAllocator::Invalid) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.\n");
            return nullptr;
        }
        const D3D12_CPU_DESCRIPTOR_HANDLE handle = device->colorTargetHeapAllocator->getCPUHandleAt(index);
        // Without a view the range is null, and the description is derived from the texture alone.
        const D3D12_RENDER_TARGET_VIEW_DESC viewDesc =
            renderTargetViewDesc(texture->desc, view != nullptr ? &view->range : nullptr);
        device->d3d->CreateRenderTargetView(texture->resource, &viewDesc, handle);
        // Plain pointers without ownership, and a descriptor holds no reference to its resource
        // either, so the textures must be kept alive by their owner. The three vectors grow
        // together: entry i of each belongs to attachment i.
        framebuffer->colorTextures.push_back(texture);
        framebuffer->colorHandles.push_back(handle);
        framebuffer->colorIndices.push_back(index);
        // The first colour attachment alone sets the size; the others are not compared with it.
        if (i == 0) {
            framebuffer->width = texture->desc.width;
            framebuffer->height = texture->desc.height;
        }
    }
    const auto* depthView = static_cast<const D3D12TextureView*>(desc.depthAttachmentView);
    const auto* depth =
        depthView != nullptr ? depthView->texture : static_cast<const D3D12Texture*>(desc.depthAttachment);
    if (depth != nullptr) {
        const uint32_t index = device->depthTargetHeapAllocator->allocate(1);
        if (index == D3D12DescriptorHeapAllocator::Invalid) {
            std::fprintf(stderr, "Allocator was unable to find free space for the set.\n");
            return nullptr;
        }
        // Stored right after the allocation, so the destructor finds it from here on.
        framebuffer->depthIndex = index;
        framebuffer->depthTexture = depth;
        framebuffer->depthHandle = device->depthTargetHeapAllocator->getCPUHandleAt(index);
        const D3D12_DEPTH_STENCIL_VIEW_DESC viewDesc = depthStencilViewDesc(
            depth->desc, depthView != nullptr ? &depthView->range : nullptr, desc.depthAttachmentReadOnly);
        device->d3d->CreateDepthStencilView(depth->resource, &viewDesc, framebuffer->depthHandle);
        // Depth gives the size only when there is no colour attachment to give it.
        if (desc.colorAttachmentsCount == 0) {
            framebuffer->width = depth->desc.width;
            framebuffer->height = depth->desc.height;
        }
    }
    // A null colour attachment has already been refused, so an empty list here means that none was
    // asked for.
    if (framebuffer->colorTextures.empty() && depth == nullptr) {
        printRefused("createFramebuffer", "no attachments");
        return nullptr;
    }
    return framebuffer;
}

D3D12Framebuffer::~D3D12Framebuffer() {
    for (uint32_t index : colorIndices) {
        device->colorTargetHeapAllocator->free(index);
    }
    // NoDepth marks a framebuffer that never took a depth descriptor; freeing that value would
    // hand the allocator an index it never gave out.
    if (depthIndex != NoDepth) {
        device->depthTargetHeapAllocator->free(depthIndex);
    }
}

std::unique_ptr<RenderFramebuffer> D3D12Device::createFramebuffer(const RenderFramebufferDesc& desc) {
    return D3D12Framebuffer::create(this, desc);
}

// The sampler is built from its description alone; no device is passed and no heap slot is taken
// here.
std::unique_ptr<RenderSampler> D3D12Device::createSampler(const RenderSamplerDesc& desc) {
    return std::make_unique<D3D12Sampler>(desc);
}

} // namespace rhi
