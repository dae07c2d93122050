#pragma once

// An acceleration structure of the Direct3D 12 backend: a place in a buffer, no object of its
// own.

#include <cstdint>

#include "rhi/d3d12/d3d12_buffer.h"
#include "rhi/render_interface.h"

namespace rhi {

struct D3D12AccelerationStructure : RenderAccelerationStructure {
    D3D12Device* device;
    const D3D12Buffer* buffer;
    uint64_t offset;
    uint64_t size;
    RenderAccelerationStructureType type;

    D3D12AccelerationStructure(D3D12Device* owner, const RenderAccelerationStructureDesc& desc)
        : device(owner), buffer(static_cast<const D3D12Buffer*>(desc.buffer.ref)), offset(desc.buffer.offset),
          size(desc.size), type(desc.type) {}

    uint64_t address() const { return buffer->getDeviceAddress() + offset; }
};

} // namespace rhi
