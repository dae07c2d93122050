#pragma once

// Resource descriptions and first states of buffers and textures, and the heap each lives in.

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

D3D12_RESOURCE_DESC bufferResourceDesc(const RenderBufferDesc& desc);
D3D12_RESOURCE_STATES bufferInitialState(const RenderBufferDesc& desc);

// False, with one "CreateResource failed" line (E_INVALIDARG), when a field is past the 16
// bits that Direct3D 12 gives depth, array size and mip count: cutting them would make a
// different texture.
bool textureResourceDesc(const RenderTextureDesc& desc, D3D12_RESOURCE_DESC& resource);

// The heap type of an interface heap type; GPU_UPLOAD is Direct3D's type 5.
D3D12_HEAP_TYPE toD3D12HeapType(RenderHeapType type);

// A buffer of the CONSTANT flag is sized in steps of 256 bytes, as constant views read it.
constexpr uint64_t ConstantBufferAlignment = 256;

} // namespace rhi
