/*
 * Creates textures, their views and pools, and gives their memory back. D3D12Device::createTexture
 * goes through D3D12Texture::create with no pool; create checks the description, translates it and
 * obtains the resource, and a refusal at any stage comes back as null. The pool and memory
 * recorded at creation tell the destructor what to return.
 */
#include "rhi/d3d12/d3d12_texture.h"

#include <cstring>

#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/resource_desc.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

std::unique_ptr<D3D12Texture> D3D12Texture::create(D3D12Device* device, D3D12Pool* pool,
                                                   const RenderTextureDesc& desc) {
    if (desc.width == 0 || desc.height == 0) {
        printRefused("createTexture", "a texture of %u x %u texels", desc.width, desc.height);
        return nullptr;
    }
    D3D12_RESOURCE_DESC resourceDesc;
    if (!textureResourceDesc(desc, resourceDesc)) {
        return nullptr;
    }
    D3D12_CLEAR_VALUE clearValue = {};
    if (desc.optimizedClearValue != nullptr) {
        // A depth target's clear value needs a depth format, which the general format mapping is
        // not used for here.
        clearValue.Format = (desc.flags & RenderTextureFlag::DEPTH_TARGET)
                                ? toDepthTargetFormat(desc.optimizedClearValue->format)
                                : DXGI_FORMAT(toDXGIFormat(desc.optimizedClearValue->format));
        // Color shares its storage with DepthStencil in D3D12_CLEAR_VALUE, so for a depth target
        // the first float is read as the depth.
        std::memcpy(clearValue.Color, desc.optimizedClearValue->color, sizeof(clearValue.Color));
    }
    auto texture = std::make_unique<D3D12Texture>(device, desc);
    // The clear value is tested on the caller's desc, because the texture's own copy has already
    // dropped that pointer.
    texture->resource = createResourceMemory(device, pool, resourceDesc, RenderHeapType::DEFAULT, desc.committed,
                                             D3D12_RESOURCE_STATE_COMMON,
                                             desc.optimizedClearValue != nullptr ? &clearValue : nullptr,
                                             texture->pool, texture->memory);
    return texture->resource != nullptr ? std::move(texture) : nullptr;
}

// The resource is released before its memory goes back to the pool, so the range cannot be reused
// while the resource still occupies it. Back buffers have no pool and skip both steps.
D3D12Texture::~D3D12Texture() {
    if (ownsResource) {
        releaseCom(resource);
    }
    if (pool != nullptr) {
        pool->freeMemory(memory);
    }
}

// The view keeps a plain pointer to this texture, so the texture must outlive it.
std::unique_ptr<RenderTextureView> D3D12Texture::createTextureView(const RenderTextureViewDesc& viewDesc) {
    TextureViewRange range;
    if (!resolveTextureView(desc, viewDesc, range)) {
        printRefused("createTextureView", "the view starts at mip %u and layer %u of a texture of %u and %u",
                     viewDesc.mipSlice, viewDesc.arrayIndex, desc.mipLevels, desc.arraySize);
        return nullptr;
    }
    return std::make_unique<D3D12TextureView>(this, range);
}

// Needs a resource: a back-buffer texture has none between release and attach.
void D3D12Texture::setName(const std::string& name) {
    resource->SetName(utf8ToWide(name).c_str());
}

std::unique_ptr<RenderTexture> D3D12Device::createTexture(const RenderTextureDesc& desc) {
    return D3D12Texture::create(this, nullptr, desc);
}

std::unique_ptr<RenderPool> D3D12Device::createPool(const RenderPoolDesc& desc) {
    auto pool = std::make_unique<D3D12Pool>(this, desc, umaPoolInUse);
    // An unusable pool is destroyed on return. The move must be written out, since a conditional
    // expression does not move a local by itself.
    return pool->usable() ? std::move(pool) : nullptr;
}

} // namespace rhi
