/*
 * Turns a renderer sampler description into the two forms Direct3D 12 takes. toD3D12SamplerDesc
 * makes the filter, address and LOD choices, and toD3D12StaticSamplerDesc copies them from its
 * result, so both forms sample alike. The border colour is passed to the second function again,
 * because a static sampler takes a named colour instead of four floats. Neither function touches a
 * device or keeps state.
 */
#include "rhi/d3d12/d3d12_sampler.h"

#include "rhi/d3d12/d3d12_enum_maps.h"

namespace rhi {

// The cast relies on the renderer's modes being numbered like Direct3D's, which run from 1 (WRAP)
// to 5 (MIRROR_ONCE). Zero or anything above 5 becomes WRAP, so the descriptor stays valid.
static D3D12_TEXTURE_ADDRESS_MODE toD3D12AddressMode(RenderTextureAddressMode mode) {
    const uint32_t value = uint32_t(mode);
    return value >= 1 && value <= 5 ? D3D12_TEXTURE_ADDRESS_MODE(value) : D3D12_TEXTURE_ADDRESS_MODE_WRAP;
}

D3D12_SAMPLER_DESC toD3D12SamplerDesc(const RenderSamplerDesc& desc) {
    D3D12_SAMPLER_DESC sampler = {};
    // Anisotropic filtering replaces the min, mag and mip choices, which are then ignored.
    if (desc.anisotropyEnabled) {
        sampler.Filter = desc.comparisonEnabled ? D3D12_FILTER_COMPARISON_ANISOTROPIC : D3D12_FILTER_ANISOTROPIC;
    } else {
        // The bits are those of D3D12_FILTER. Linear min and mag with nearest mips gives 0x10 |
        // 0x04 = 0x14, MIN_MAG_LINEAR_MIP_POINT; comparison makes it 0x94.
        uint32_t filter = 0;
        filter |= desc.minFilter == RenderFilter::LINEAR ? 0x10 : 0;
        filter |= desc.magFilter == RenderFilter::LINEAR ? 0x04 : 0;
        filter |= desc.mipmapMode == RenderMipmapMode::LINEAR ? 0x01 : 0;
        filter |= desc.comparisonEnabled ? 0x80 : 0;
        sampler.Filter = D3D12_FILTER(filter);
    }
    sampler.AddressU = toD3D12AddressMode(desc.addressU);
    sampler.AddressV = toD3D12AddressMode(desc.addressV);
    sampler.AddressW = toD3D12AddressMode(desc.addressW);
    sampler.MipLODBias = desc.mipLODBias;
    sampler.MaxAnisotropy = desc.anisotropyEnabled ? desc.maxAnisotropy : 1;
    sampler.ComparisonFunc =
        desc.comparisonEnabled ? toD3D12ComparisonFunc(desc.comparisonFunc) : D3D12_COMPARISON_FUNC_NEVER;
    // Opaque black becomes (0, 0, 0, 1), opaque white (1, 1, 1, 1), and any other border colour
    // (0, 0, 0, 0).
    const float opaque = desc.borderColor == RenderBorderColor::OPAQUE_BLACK ||
                                 desc.borderColor == RenderBorderColor::OPAQUE_WHITE
                             ? 1.0f
                             : 0.0f;
    const float white = desc.borderColor == RenderBorderColor::OPAQUE_WHITE ? 1.0f : 0.0f;
    sampler.BorderColor[0] = white;
    sampler.BorderColor[1] = white;
    sampler.BorderColor[2] = white;
    sampler.BorderColor[3] = opaque;
    sampler.MinLOD = desc.minLOD;
    sampler.MaxLOD = desc.maxLOD;
    return sampler;
}

D3D12_STATIC_SAMPLER_DESC toD3D12StaticSamplerDesc(const D3D12_SAMPLER_DESC& sampler, RenderBorderColor borderColor,
                                                   RenderShaderVisibility visibility, uint32_t shaderRegister,
                                                   uint32_t registerSpace) {
    D3D12_STATIC_SAMPLER_DESC result = {};
    result.Filter = sampler.Filter;
    result.AddressU = sampler.AddressU;
    result.AddressV = sampler.AddressV;
    result.AddressW = sampler.AddressW;
    result.MipLODBias = sampler.MipLODBias;
    result.MaxAnisotropy = sampler.MaxAnisotropy;
    result.ComparisonFunc = sampler.ComparisonFunc;
    // The default matches the all-zero colour that toD3D12SamplerDesc writes for the same input.
    switch (borderColor) {
    case RenderBorderColor::OPAQUE_BLACK: result.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK; break;
    case RenderBorderColor::OPAQUE_WHITE: result.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE; break;
    default: result.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK; break;
    }
    result.MinLOD = sampler.MinLOD;
    result.MaxLOD = sampler.MaxLOD;
    result.ShaderRegister = shaderRegister;
    result.RegisterSpace = registerSpace;
    // A visibility without its own case is widened to all stages.
    switch (visibility) {
    case RenderShaderVisibility::VERTEX: result.ShaderVisibility = D3D12_SHADER_VISIBILITY_VERTEX; break;
    case RenderShaderVisibility::GEOMETRY: result.ShaderVisibility = D3D12_SHADER_VISIBILITY_GEOMETRY; break;
    case RenderShaderVisibility::PIXEL: result.ShaderVisibility = D3D12_SHADER_VISIBILITY_PIXEL; break;
    default: result.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL; break;
    }
    return result;
}

} // namespace rhi
