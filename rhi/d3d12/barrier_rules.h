#pragma once

// The resource states that barrier requests move buffers and textures to, and what a list
// records to get there.

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_command_records.h"
#include "rhi/render_records.h"

namespace rhi {

D3D12_RESOURCE_STATES bufferBarrierTarget(RenderBarrierStages stages, RenderBufferAccessBits access,
                                          RenderBufferFlags bufferFlags);

D3D12_RESOURCE_STATES textureBarrierTarget(RenderBarrierStages stages, RenderTextureLayout layout,
                                           RenderTextureFlags textureFlags);

enum class BarrierKind { NONE, TRANSITION, UAV };

// What a list records for a resource in state current asked to be in target: on a copy queue
// nothing (the state is only noted); a transition when the states differ; a UAV barrier when
// they agree on a resource that shaders write; nothing otherwise.
BarrierKind barrierKind(bool copyQueue, D3D12_RESOURCE_STATES current, D3D12_RESOURCE_STATES target,
                        bool unorderedAccess);

} // namespace rhi
