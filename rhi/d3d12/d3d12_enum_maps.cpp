/*
 * Turns the interface's enumerations into DXGI and Direct3D 12 values. Most translations rely on
 * both sides numbering their values in the same order, so they check a range and then cast or
 * shift. Reordering an interface enumeration therefore breaks them without a compile error. The
 * two view-format functions build on toDXGIFormat and change only the formats that a view cannot
 * take as they are.
 */
#include "rhi/d3d12/d3d12_enum_maps.h"

namespace rhi {

// DXGI numbers of RenderFormat 19 to 74; 0 to 18 carry DXGI's own numbers.
static constexpr uint8_t DXGIFormatsFrom19[] = {
    27, 28, 30, 31, 32, 87, 33, 34, 35, 36, 37, 38, 39, 40, 19, 41, 42, 43, 48, 49, 50, 51, 52, 53, 54, 55, 56, 57,
    58, 59, 60, 61, 62, 63, 64, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79, 80, 81, 82, 83, 84, 94, 95, 96, 97, 98, 99,
};
// Catches a format added without its table entry, though not entries in the wrong order.
static_assert(sizeof(DXGIFormatsFrom19) == RenderFormatCount - 19);

uint32_t toDXGIFormat(RenderFormat format) {
    const uint32_t value = uint32_t(format);
    if (value < 19) {
        return value;
    }
    // Value 19 reads entry 0 and gives 27; value 74 reads entry 55 and gives 99.
    return value < RenderFormatCount ? DXGIFormatsFrom19[value - 19] : 0xFFFFFFFFu;
}

DXGI_FORMAT toDepthTargetFormat(RenderFormat format) {
    const DXGI_FORMAT native = DXGI_FORMAT(toDXGIFormat(format));
    // A depth-stencil view needs a fully typed format, so the typeless form used for the resource
    // is made concrete again.
    return native == DXGI_FORMAT_R32G8X24_TYPELESS ? DXGI_FORMAT_D32_FLOAT_S8X24_UINT : native;
}

DXGI_FORMAT toShaderReadFormat(RenderFormat format) {
    const DXGI_FORMAT native = DXGI_FORMAT(toDXGIFormat(format));
    switch (native) {
    case DXGI_FORMAT_D32_FLOAT: return DXGI_FORMAT_R32_FLOAT;
    // Reads the depth part of the combined format; the stencil bits are left out of this view.
    case DXGI_FORMAT_R32G8X24_TYPELESS: return DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    default: return native;
    }
}

D3D12_DESCRIPTOR_RANGE_TYPE toD3D12RangeType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    case RenderDescriptorRangeType::SAMPLER: return D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
    // Whatever is not listed above becomes a shader resource view, so a new writable type must be
    // given its own case.
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

D3D12_BLEND toD3D12Blend(RenderBlend blend) {
    const uint32_t value = uint32_t(blend);
    if (value >= 1 && value <= 11) {
        return D3D12_BLEND(value);
    }
    // Direct3D numbers the constant and dual-source factors after two values of its own.
    if (value >= 12 && value <= 17) {
        // 12 becomes 14, the blend factor, and 17 becomes 19, the inverse second-source alpha.
        return D3D12_BLEND(value + 2);
    }
    return D3D12_BLEND_ZERO;
}

D3D12_BLEND_OP toD3D12BlendOp(RenderBlendOperation operation) {
    const uint32_t value = uint32_t(operation);
    return value >= 1 && value <= 5 ? D3D12_BLEND_OP(value) : D3D12_BLEND_OP_ADD;
}

D3D12_LOGIC_OP toD3D12LogicOp(RenderLogicOperation operation) {
    const uint32_t value = uint32_t(operation);
    // Direct3D counts logic operations from 0, so 1 becomes 0 and 16 becomes 15. Zero and values
    // past 16 fall back to CLEAR.
    return value >= 1 && value <= 16 ? D3D12_LOGIC_OP(value - 1) : D3D12_LOGIC_OP_CLEAR;
}

D3D12_COMPARISON_FUNC toD3D12ComparisonFunc(RenderComparisonFunction function) {
    const uint32_t value = uint32_t(function);
    return value >= 1 && value <= 8 ? D3D12_COMPARISON_FUNC(value) : D3D12_COMPARISON_FUNC_NEVER;
}

D3D12_STENCIL_OP toD3D12StencilOp(RenderStencilOp operation) {
    const uint32_t value = uint32_t(operation);
    return value >= 1 && value <= 8 ? D3D12_STENCIL_OP(value) : D3D12_STENCIL_OP_KEEP;
}

} // namespace rhi
