/*
 * Translates buffer and texture descriptions into Direct3D 12 resource descriptions, and gives the
 * initial state of a buffer and the native heap type. The functions share no state and can be
 * called in any order. Only the texture translation can fail, as it has to fit its fields into 16
 * bits.
 */
#include "rhi/d3d12/resource_desc.h"

#include <cstdio>

#include "rhi/d3d12/d3d12_enum_maps.h"

namespace rhi {

D3D12_RESOURCE_DESC bufferResourceDesc(const RenderBufferDesc& desc) {
    D3D12_RESOURCE_DESC resource = {};
    resource.Dimension = D3D12_RESOURCE_DIMENSION_BUFFER;
    resource.Alignment = 0;
    resource.Width = desc.size;
    if (desc.flags & RenderBufferFlag::CONSTANT) {
        // Rounds up to the next multiple of 256: 300 gives 555 / 256 = 2 steps, so 512, while 256
        // stays 256.
        resource.Width = (desc.size + ConstantBufferAlignment - 1) / ConstantBufferAlignment * ConstantBufferAlignment;
    }
    // Direct3D 12 accepts a buffer only with these values: one row, one mip, one sample, no format
    // and row-major layout.
    resource.Height = 1;
    resource.DepthOrArraySize = 1;
    resource.MipLevels = 1;
    resource.Format = DXGI_FORMAT_UNKNOWN;
    resource.SampleDesc.Count = 1;
    resource.Layout = D3D12_TEXTURE_LAYOUT_ROW_MAJOR;
    // Acceleration structures and their scratch memory are written through unordered access during
    // a build, so they need the flag even when the caller did not ask for it.
    if (desc.flags & (RenderBufferFlag::ACCELERATION_STRUCTURE | RenderBufferFlag::ACCELERATION_STRUCTURE_SCRATCH |
                      RenderBufferFlag::UNORDERED_ACCESS)) {
        resource.Flags = D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    return resource;
}

D3D12_RESOURCE_STATES bufferInitialState(const RenderBufferDesc& desc) {
    D3D12_RESOURCE_STATES state = D3D12_RESOURCE_STATE_COMMON;
    if (desc.flags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        state |= D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
    }
    // Direct3D 12 ties resources on these two heaps to a state: upload must start in GENERIC_READ
    // and readback in COPY_DEST. Other heap types add nothing.
    if (desc.heapType == RenderHeapType::UPLOAD) {
        state |= D3D12_RESOURCE_STATE_GENERIC_READ;
    } else if (desc.heapType == RenderHeapType::READBACK) {
        state |= D3D12_RESOURCE_STATE_COPY_DEST;
    }
    return state;
}

bool textureResourceDesc(const RenderTextureDesc& desc, D3D12_RESOURCE_DESC& resource) {
    // One native field serves both meanings; a 3D texture's array size and another texture's depth
    // are ignored.
    const uint32_t depthOrArraySize =
        desc.dimension == RenderTextureDimension::TEXTURE_3D ? desc.depth : desc.arraySize;
    if (depthOrArraySize > 0xFFFF || desc.mipLevels > 0xFFFF) {
        // The error code Direct3D gives for a description it cannot take.
        std::fprintf(stderr, "CreateResource failed with error code 0x%X.\n", unsigned(E_INVALIDARG));
        return false;
    }
    // Written only after the check, so a refused call leaves the caller's resource as it was.
    resource = {};
    switch (desc.dimension) {
    case RenderTextureDimension::TEXTURE_1D: resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE1D; break;
    case RenderTextureDimension::TEXTURE_2D: resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE2D; break;
    case RenderTextureDimension::TEXTURE_3D: resource.Dimension = D3D12_RESOURCE_DIMENSION_TEXTURE3D; break;
    default: resource.Dimension = D3D12_RESOURCE_DIMENSION_UNKNOWN; break;
    }
    resource.Alignment = 0;
    resource.Width = desc.width;
    resource.Height = desc.height;
    resource.DepthOrArraySize = UINT16(depthOrArraySize);
    resource.MipLevels = UINT16(desc.mipLevels);
    resource.Format = DXGI_FORMAT(toDXGIFormat(desc.format));
    resource.SampleDesc.Count = desc.multisampling.sampleCount;
    resource.SampleDesc.Quality = 0;
    // UNKNOWN lets the driver choose the texel order.
    resource.Layout = desc.textureArrangement == RenderTextureArrangement::ROW_MAJOR ? D3D12_TEXTURE_LAYOUT_ROW_MAJOR
                                                                                   : D3D12_TEXTURE_LAYOUT_UNKNOWN;
    if (desc.flags & RenderTextureFlag::RENDER_TARGET) {
        resource.Flags |= D3D12_RESOURCE_FLAG_ALLOW_RENDER_TARGET;
    }
    if (desc.flags & RenderTextureFlag::DEPTH_TARGET) {
        resource.Flags |= D3D12_RESOURCE_FLAG_ALLOW_DEPTH_STENCIL;
    }
    if (desc.flags & RenderTextureFlag::UNORDERED_ACCESS) {
        resource.Flags |= D3D12_RESOURCE_FLAG_ALLOW_UNORDERED_ACCESS;
    }
    return true;
}

D3D12_HEAP_TYPE toD3D12HeapType(RenderHeapType type) {
    switch (type) {
    case RenderHeapType::UPLOAD: return D3D12_HEAP_TYPE_UPLOAD;
    case RenderHeapType::READBACK: return D3D12_HEAP_TYPE_READBACK;
    case RenderHeapType::GPU_UPLOAD: return D3D12_HEAP_TYPE_GPU_UPLOAD;
    default: return D3D12_HEAP_TYPE_DEFAULT;
    }
}

} // namespace rhi
