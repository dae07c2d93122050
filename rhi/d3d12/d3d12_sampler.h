#pragma once

// A sampler of the Direct3D 12 backend: only its description, written into a set's sampler
// run when the set takes it, or baked into a root signature as a static sampler.

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

D3D12_SAMPLER_DESC toD3D12SamplerDesc(const RenderSamplerDesc& desc);

// The static-sampler form of a sampler at a shader register and space.
D3D12_STATIC_SAMPLER_DESC toD3D12StaticSamplerDesc(const D3D12_SAMPLER_DESC& sampler, RenderBorderColor borderColor,
                                                   RenderShaderVisibility visibility, uint32_t shaderRegister,
                                                   uint32_t registerSpace);

struct D3D12Sampler : RenderSampler {
    D3D12_SAMPLER_DESC samplerDesc;
    RenderBorderColor borderColor;
    RenderShaderVisibility shaderVisibility;

    explicit D3D12Sampler(const RenderSamplerDesc& desc)
        : samplerDesc(toD3D12SamplerDesc(desc)), borderColor(desc.borderColor),
          shaderVisibility(desc.shaderVisibility) {}
};

} // namespace rhi
