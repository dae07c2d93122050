/*
 * Ties a Direct3D 12 buffer resource to an object that owns it, from creation through CPU mapping
 * to release. The device's factory method chooses a pool or none, and create builds the object
 * around the resource.
 */
#include "rhi/d3d12/d3d12_buffer.h"

#include "rhi/d3d12/d3d12_common.h"
#include "rhi/d3d12/d3d12_device.h"
#include "rhi/d3d12/resource_desc.h"
#include "rhi/d3d12/utf_conversion.h"

namespace rhi {

std::unique_ptr<D3D12Buffer> D3D12Buffer::create(D3D12Device* device, D3D12Pool* pool, const RenderBufferDesc& desc) {
    if (desc.size == 0) {
        printRefused("createBuffer", "a buffer of 0 bytes");
        return nullptr;
    }
    auto buffer = std::make_unique<D3D12Buffer>(device, desc);
    buffer->resourceState = bufferInitialState(desc);
    buffer->resource = createResourceMemory(device, pool, bufferResourceDesc(desc), desc.heapType, desc.committed,
                                            buffer->resourceState, nullptr, buffer->pool, buffer->memory);
    // Without std::move the conditional expression would try to copy the unique_ptr. On failure
    // the half-built buffer is destroyed here, which runs the destructor.
    return buffer->resource != nullptr ? std::move(buffer) : nullptr;
}

D3D12Buffer::~D3D12Buffer() {
    // The resource goes first, so the pool cannot reuse the memory while the resource still
    // occupies it.
    releaseCom(resource);
    if (pool != nullptr) {
        pool->freeMemory(memory);
    }
}

void* D3D12Buffer::map(uint32_t subresource, const RenderRange* readRange) {
    void* data = nullptr;
    const D3D12_RANGE range = readRange != nullptr ? D3D12_RANGE{SIZE_T(readRange->begin), SIZE_T(readRange->end)}
                                                   : D3D12_RANGE{};
    // A null range tells Direct3D that the CPU may read the whole subresource, while an empty one
    // such as {0, 0} means it reads nothing, so a missing range must stay null.
    const HRESULT result = resource->Map(subresource, readRange != nullptr ? &range : nullptr, &data);
    if (FAILED(result)) {
        printD3D12Error("Map", result);
        return nullptr;
    }
    return data;
}

void D3D12Buffer::unmap(uint32_t subresource, const RenderRange* writtenRange) {
    const D3D12_RANGE range = writtenRange != nullptr
                                  ? D3D12_RANGE{SIZE_T(writtenRange->begin), SIZE_T(writtenRange->end)}
                                  : D3D12_RANGE{};
    // Null means the whole subresource may have been written; an empty range means nothing was.
    resource->Unmap(subresource, writtenRange != nullptr ? &range : nullptr);
}

std::unique_ptr<RenderBufferFormattedView> D3D12Buffer::createBufferFormattedView(RenderFormat format) {
    return std::make_unique<D3D12BufferFormattedView>(this, format);
}

void D3D12Buffer::setName(const std::string& name) {
    resource->SetName(utf8ToWide(name).c_str());
}

uint64_t D3D12Buffer::getDeviceAddress() const {
    return resource->GetGPUVirtualAddress();
}

std::unique_ptr<RenderBuffer> D3D12Device::createBuffer(const RenderBufferDesc& desc) {
    // Only GPU_UPLOAD buffers use this pool, and only while umaPoolInUse is set; others pass null.
    D3D12Pool* pool = desc.heapType == RenderHeapType::GPU_UPLOAD && umaPoolInUse ? gpuUploadPool.get() : nullptr;
    return D3D12Buffer::create(this, pool, desc);
}

} // namespace rhi
