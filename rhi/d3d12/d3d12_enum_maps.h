#pragma once

// Translations from the interface's enumerations to Direct3D 12 and DXGI values that several
// parts of the backend share.

#include <cstdint>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_format.h"
#include "rhi/render_pipeline_records.h"
#include "rhi/render_records.h"

namespace rhi {

// The DXGI format of the same name; D32_FLOAT_S8X24_UINT becomes its typeless form so that
// one resource serves as depth target and as shader input. Values past the enumeration give
// 0xFFFFFFFF.
uint32_t toDXGIFormat(RenderFormat format);

// A depth format as a depth-stencil view or pipeline depth target takes it.
DXGI_FORMAT toDepthTargetFormat(RenderFormat format);

// A format as a shader reads it: depth formats become their colour twins.
DXGI_FORMAT toShaderReadFormat(RenderFormat format);

D3D12_DESCRIPTOR_RANGE_TYPE toD3D12RangeType(RenderDescriptorRangeType type);
D3D12_BLEND toD3D12Blend(RenderBlend blend);
D3D12_BLEND_OP toD3D12BlendOp(RenderBlendOperation operation);
D3D12_LOGIC_OP toD3D12LogicOp(RenderLogicOperation operation);
D3D12_COMPARISON_FUNC toD3D12ComparisonFunc(RenderComparisonFunction function);
D3D12_STENCIL_OP toD3D12StencilOp(RenderStencilOp operation);

} // namespace rhi
