/*
 * Writes views and samplers into the runs that a descriptor set owns in the device's view and
 * sampler heaps. create reserves a run per heap that the layout needs, and the destructor gives
 * them back. The setters first go through target, which checks the index against the layout and
 * yields the slot and its CPU handle, and then have Direct3D build the descriptor in place. Where
 * a setter serves several descriptor types, the slot's type from the layout decides which view is
 * made. Writes take effect in the heap at once, so a slot must not be rewritten while the GPU may
 * still read it.
 */
#include "rhi/d3d12/d3d12_descriptor_set.h"

#include "rhi/d3d12/d3d12_acceleration_structure.h"
#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_descriptor_heap_allocator.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/d3d12/d3d12_sampler.h"
#include "rhi/d3d12/d3d12_texture.h"

namespace rhi {

std::unique_ptr<D3D12DescriptorSet> D3D12DescriptorSet::create(D3D12Device* device,
                                                               const RenderDescriptorSetDesc& desc) {
    auto set = std::make_unique<D3D12DescriptorSet>(device, desc);
    // A heap is asked for a run only if the layout has descriptors for it. A layout with 3 views
    // and no samplers reserves 3 view slots and leaves samplerStart at NoRun.
    if (set->layout.viewCount() > 0) {
        set->viewStart = device->viewHeapAllocator->allocate(set->layout.viewCount());
    }
    // If the view run was needed but not found, the set fails anyway, so no sampler run is taken.
    if (set->layout.samplerCount() > 0 && (set->layout.viewCount() == 0 || set->viewStart != NoRun)) {
        set->samplerStart = device->samplerHeapAllocator->allocate(set->layout.samplerCount());
    }
    // A missing run counts as a failure only where the layout needs one, so an empty set succeeds.
    // Returning null destroys the set, and its destructor frees a view run that was obtained
    // before the sampler run failed.
    if ((set->layout.viewCount() > 0 && set->viewStart == NoRun) ||
        (set->layout.samplerCount() > 0 && set->samplerStart == NoRun)) {
        std::fprintf(stderr, "Allocator was unable to find free space for the set.\n");
        return nullptr;
    }
    return set;
}

D3D12DescriptorSet::~D3D12DescriptorSet() {
    // NoRun marks a run that was never obtained and must not reach free. The start offset alone
    // identifies a run.
    if (viewStart != NoRun) {
        device->viewHeapAllocator->free(viewStart);
    }
    if (samplerStart != NoRun) {
        device->samplerHeapAllocator->free(samplerStart);
    }
}

// Fills slot even when it returns false, but handle only when it returns true, so callers must not
// use the handle after a failure. The kind check keeps a view from being written into the sampler
// heap and the reverse, as each kind has its own run and positions.
bool D3D12DescriptorSet::target(const char* call, uint32_t descriptorIndex, DescriptorHeapKind kind,
                                DescriptorSlot& slot, D3D12_CPU_DESCRIPTOR_HANDLE& handle) const {
    slot = layout.slot(descriptorIndex);
    if (!slot.valid) {
        printSkipped(call, descriptorIndex >= layout.descriptorCount() ? "the descriptor index is beyond the set"
                                                                       : "the descriptor is an immutable sampler");
        return false;
    }
    if (slot.kind != kind) {
        printSkipped(call, kind == DescriptorHeapKind::SAMPLER ? "the descriptor is not a sampler"
                                                               : "the descriptor is a sampler");
        return false;
    }
    // The position counts within the set's run of that heap. With viewStart at 40 and position 2,
    // the descriptor is written at heap index 42.
    handle = kind == DescriptorHeapKind::SAMPLER
                 ? device->samplerHeapAllocator->getCPUHandleAt(samplerStart + slot.position)
                 : device->viewHeapAllocator->getCPUHandleAt(viewStart + slot.position);
    return true;
}

void D3D12DescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer* buffer, uint64_t bufferSize,
                                   const RenderBufferStructuredView* bufferStructuredView,
                                   const RenderBufferFormattedView* bufferFormattedView) {
    if (buffer == nullptr) {
        printSkipped("setBuffer", "no object to write");
        return;
    }
    DescriptorSlot slot;
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    if (!target("setBuffer", descriptorIndex, DescriptorHeapKind::VIEW, slot, handle)) {
        return;
    }
    const auto* d3dBuffer = static_cast<const D3D12Buffer*>(buffer);
    ID3D12Resource* resource = d3dBuffer->resource;
    // A size of 0 stands for the whole buffer.
    const uint64_t size = bufferSize > 0 ? bufferSize : d3dBuffer->desc.size;
    const bool readWrite = slot.type == RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER ||
                           slot.type == RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER ||
                           slot.type == RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER;
    // Both descriptions are filled side by side, as their buffer fields largely agree; readWrite
    // picks the one that is used at the end. Constant buffers have a description of their own and
    // return early.
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.ViewDimension = D3D12_SRV_DIMENSION_BUFFER;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    D3D12_UNORDERED_ACCESS_VIEW_DESC uav = {};
    uav.ViewDimension = D3D12_UAV_DIMENSION_BUFFER;
    switch (slot.type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: {
        D3D12_CONSTANT_BUFFER_VIEW_DESC cbv = {};
        cbv.BufferLocation = resource->GetGPUVirtualAddress();
        // Direct3D wants constant buffer views in multiples of 256 bytes, so the size is rounded
        // up: 100 becomes 256, 256 stays, and 257 becomes 512.
        cbv.SizeInBytes = UINT((size + 255) / 256 * 256);
        device->d3d->CreateConstantBufferView(&cbv, handle);
        return;
    }
    case RenderDescriptorRangeType::FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER: {
        if (bufferFormattedView == nullptr) {
            printSkipped("setBuffer", "a formatted buffer needs a formatted view");
            return;
        }
        const RenderFormat format = static_cast<const D3D12BufferFormattedView*>(bufferFormattedView)->format;
        srv.Format = uav.Format = DXGI_FORMAT(toDXGIFormat(format));
        // Elements are counted in whole format blocks and a remainder is dropped: 1000 bytes of a
        // 16-byte format give 62 elements.
        srv.Buffer.NumElements = uav.Buffer.NumElements = UINT(size / renderFormatBlockSize(format));
        break;
    }
    case RenderDescriptorRangeType::STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER: {
        // A stride of 0 would divide by zero and name no structure.
        if (bufferStructuredView == nullptr || bufferStructuredView->structureByteStride == 0) {
            printSkipped("setBuffer", "a structured buffer needs a view with a stride");
            return;
        }
        // A structured view must have no format; the stride describes its elements instead.
        srv.Format = uav.Format = DXGI_FORMAT_UNKNOWN;
        srv.Buffer.FirstElement = uav.Buffer.FirstElement = bufferStructuredView->firstElement;
        srv.Buffer.StructureByteStride = uav.Buffer.StructureByteStride = bufferStructuredView->structureByteStride;
        // The division rounds down, so 100 bytes with a stride of 12 give 8 elements, and the last
        // 4 bytes are outside the view.
        srv.Buffer.NumElements = uav.Buffer.NumElements = UINT(size / bufferStructuredView->structureByteStride);
        break;
    }
    case RenderDescriptorRangeType::BYTE_ADDRESS_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER:
        // Raw views require this format together with the raw flag, and they count in 4-byte
        // words: 64 bytes are 16 elements.
        srv.Format = uav.Format = DXGI_FORMAT_R32_TYPELESS;
        srv.Buffer.Flags = D3D12_BUFFER_SRV_FLAG_RAW;
        uav.Buffer.Flags = D3D12_BUFFER_UAV_FLAG_RAW;
        srv.Buffer.NumElements = uav.Buffer.NumElements = UINT(size / 4);
        break;
    // target lets every slot of the view heap through, so texture slots, for instance, are turned
    // away here.
    default:
        printSkipped("setBuffer", "the descriptor is not a buffer");
        return;
    }
    if (readWrite) {
        // The null is the counter resource: these views have no append or consume counter.
        device->d3d->CreateUnorderedAccessView(resource, nullptr, &uav, handle);
    } else {
        device->d3d->CreateShaderResourceView(resource, &srv, handle);
    }
}

// The layout argument is unnamed because a Direct3D descriptor does not record a texture's layout;
// barriers deal with that.
void D3D12DescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture* texture, RenderTextureLayout,
                                    const RenderTextureView* textureView) {
    if (texture == nullptr) {
        printSkipped("setTexture", "no object to write");
        return;
    }
    DescriptorSlot slot;
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    if (!target("setTexture", descriptorIndex, DescriptorHeapKind::VIEW, slot, handle)) {
        return;
    }
    const auto* d3dTexture = static_cast<const D3D12Texture*>(texture);
    const auto* view = static_cast<const D3D12TextureView*>(textureView);
    if (slot.type == RenderDescriptorRangeType::TEXTURE) {
        if (view == nullptr) {
            // Without a description Direct3D derives the view from the resource, with its own
            // format and all its mip levels. That works only for a resource with a typed format.
            device->d3d->CreateShaderResourceView(d3dTexture->resource, nullptr, handle);
        } else {
            const D3D12_SHADER_RESOURCE_VIEW_DESC srv = shaderResourceViewDesc(d3dTexture->desc, view->range);
            device->d3d->CreateShaderResourceView(d3dTexture->resource, &srv, handle);
        }
        return;
    }
    if (slot.type == RenderDescriptorRangeType::READ_WRITE_TEXTURE) {
        if (view == nullptr) {
            // The first null is the counter resource and the second asks for the default view,
            // which covers mip level 0 only.
            device->d3d->CreateUnorderedAccessView(d3dTexture->resource, nullptr, nullptr, handle);
        } else {
            const D3D12_UNORDERED_ACCESS_VIEW_DESC uav = unorderedAccessViewDesc(d3dTexture->desc, view->range);
            device->d3d->CreateUnorderedAccessView(d3dTexture->resource, nullptr, &uav, handle);
        }
        return;
    }
    printSkipped("setTexture", "the descriptor is not a texture");
}

void D3D12DescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler* sampler) {
    if (sampler == nullptr) {
        printSkipped("setSampler", "no object to write");
        return;
    }
    DescriptorSlot slot;
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    // The kind check in target is enough here, so no switch over the slot's type is needed.
    if (target("setSampler", descriptorIndex, DescriptorHeapKind::SAMPLER, slot, handle)) {
        device->d3d->CreateSampler(&static_cast<const D3D12Sampler*>(sampler)->samplerDesc, handle);
    }
}

void D3D12DescriptorSet::setAccelerationStructure(uint32_t descriptorIndex,
                                                  const RenderAccelerationStructure* accelerationStructure) {
    if (accelerationStructure == nullptr) {
        printSkipped("setAccelerationStructure", "no object to write");
        return;
    }
    DescriptorSlot slot;
    D3D12_CPU_DESCRIPTOR_HANDLE handle;
    if (!target("setAccelerationStructure", descriptorIndex, DescriptorHeapKind::VIEW, slot, handle)) {
        return;
    }
    D3D12_SHADER_RESOURCE_VIEW_DESC srv = {};
    srv.Format = DXGI_FORMAT_UNKNOWN;
    srv.ViewDimension = D3D12_SRV_DIMENSION_RAYTRACING_ACCELERATION_STRUCTURE;
    srv.Shader4ComponentMapping = D3D12_DEFAULT_SHADER_4_COMPONENT_MAPPING;
    // The structure is named by its GPU address inside the description, which is why the resource
    // argument below has to be null.
    srv.RaytracingAccelerationStructure.Location =
        static_cast<const D3D12AccelerationStructure*>(accelerationStructure)->address();
    device->d3d->CreateShaderResourceView(nullptr, &srv, handle);
}

// A null from create, when a heap has no free run, is passed on to the caller.
std::unique_ptr<RenderDescriptorSet> D3D12Device::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
    return D3D12DescriptorSet::create(this, desc);
}

} // namespace rhi
