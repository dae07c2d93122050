/*
 * Turns barrier requests into Direct3D 12 resource states and then into the kind of barrier to
 * record. One function picks the target state for buffers, another for textures, and barrierKind
 * compares a target with the state the resource is in. They keep no state themselves, so the
 * current state has to come from the caller.
 */
#include "rhi/d3d12/barrier_rules.h"

namespace rhi {

// The first matching test wins. Stages are compared for equality, so a mix such as COPY | COMPUTE
// misses the copy cases: with WRITE on an UNORDERED_ACCESS buffer it gives the unordered access
// state, with READ it ends at COMMON.
D3D12_RESOURCE_STATES bufferBarrierTarget(RenderBarrierStages stages, RenderBufferAccessBits access,
                                          RenderBufferFlags bufferFlags) {
    // Direct3D 12 keeps such a buffer in this one state for its whole life, so this test comes
    // before stages and access are looked at.
    if (bufferFlags & RenderBufferFlag::ACCELERATION_STRUCTURE) {
        return D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE;
    }
    if (stages == RenderBarrierStage::COPY && access == RenderBufferAccess::WRITE) {
        return D3D12_RESOURCE_STATE_COPY_DEST;
    }
    if (stages == RenderBarrierStage::COPY && access == RenderBufferAccess::READ) {
        return D3D12_RESOURCE_STATE_COPY_SOURCE;
    }
    if ((access & RenderBufferAccess::WRITE) && (bufferFlags & RenderBufferFlag::UNORDERED_ACCESS)) {
        return D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    }
    if (stages == (RenderBarrierStage::GRAPHICS | RenderBarrierStage::COMPUTE)) {
        return access == RenderBufferAccess::READ
                   ? D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE
                   : D3D12_RESOURCE_STATE_COMMON;
    }
    if (stages == RenderBarrierStage::GRAPHICS && access == RenderBufferAccess::READ) {
        // A buffer flagged both VERTEX and INDEX gets the vertex state, without the index one.
        if (bufferFlags & (RenderBufferFlag::VERTEX | RenderBufferFlag::CONSTANT)) {
            return D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER;
        }
        return (bufferFlags & RenderBufferFlag::INDEX) ? D3D12_RESOURCE_STATE_INDEX_BUFFER
                                                       : D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    }
    return D3D12_RESOURCE_STATE_COMMON;
}

D3D12_RESOURCE_STATES textureBarrierTarget(RenderBarrierStages stages, RenderTextureLayout layout,
                                           RenderTextureFlags textureFlags) {
    switch (layout) {
    case RenderTextureLayout::GENERAL:
        return (textureFlags & RenderTextureFlag::UNORDERED_ACCESS) ? D3D12_RESOURCE_STATE_UNORDERED_ACCESS
                                                                    : D3D12_RESOURCE_STATE_COMMON;
    case RenderTextureLayout::SHADER_READ:
        if (stages == RenderBarrierStage::GRAPHICS) {
            return D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
        }
        if (stages == RenderBarrierStage::COMPUTE) {
            return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE;
        }
        return D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COLOR_WRITE: return D3D12_RESOURCE_STATE_RENDER_TARGET;
    case RenderTextureLayout::DEPTH_WRITE: return D3D12_RESOURCE_STATE_DEPTH_WRITE;
    case RenderTextureLayout::DEPTH_READ:
        // Read states may be combined, so depth testing and sampling need no transition between
        // them.
        return D3D12_RESOURCE_STATE_DEPTH_READ | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
               D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    case RenderTextureLayout::COPY_SOURCE: return D3D12_RESOURCE_STATE_COPY_SOURCE;
    case RenderTextureLayout::COPY_DEST: return D3D12_RESOURCE_STATE_COPY_DEST;
    case RenderTextureLayout::RESOLVE_SOURCE: return D3D12_RESOURCE_STATE_RESOLVE_SOURCE;
    case RenderTextureLayout::RESOLVE_DEST: return D3D12_RESOURCE_STATE_RESOLVE_DEST;
    default: return D3D12_RESOURCE_STATE_COMMON;
    }
}

BarrierKind barrierKind(bool copyQueue, D3D12_RESOURCE_STATES current, D3D12_RESOURCE_STATES target,
                        bool unorderedAccess) {
    if (copyQueue) {
        return BarrierKind::NONE;
    }
    if (current != target) {
        return BarrierKind::TRANSITION;
    }
    // Equal states leave no transition to order shader writes, so a UAV barrier makes earlier ones
    // finish before later accesses.
    return unorderedAccess ? BarrierKind::UAV : BarrierKind::NONE;
}

} // namespace rhi
