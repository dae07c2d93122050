#pragma once

// Texture views of the Direct3D 12 backend: the view record, its shader component mapping, and
// the render-target, depth-stencil, shader-resource and unordered-access descriptions made
// from a texture's description and an optional view.

#include <cstdint>

#include "rhi/d3d12/d3d12_include.h"
#include "rhi/render_interface.h"

namespace rhi {

// Four-component mapping in Direct3D 12's encoding; the identity mapping is 0x1688.
uint32_t toD3D12ComponentMapping(const RenderComponentMapping& mapping);

// A view resolved against its texture: mips and layers clamped to what the texture has.
struct TextureViewRange {
    RenderFormat format = RenderFormat::UNKNOWN;
    DXGI_FORMAT nativeFormat = DXGI_FORMAT_UNKNOWN;  // depth formats as shaders read them
    RenderTextureViewDimension dimension = RenderTextureViewDimension::UNKNOWN;
    uint32_t mipSlice = 0;
    uint32_t mipLevels = 0;
    uint32_t arrayIndex = 0;
    uint32_t arraySize = 0;
    uint32_t componentMapping = 0x1688;
};

// False when the view starts past the texture's mips or layers.
bool resolveTextureView(const RenderTextureDesc& texture, const RenderTextureViewDesc& view, TextureViewRange& range);

D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const RenderTextureDesc& texture, const TextureViewRange* view);
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const RenderTextureDesc& texture, const TextureViewRange* view,
                                                   bool readOnly);
D3D12_SHADER_RESOURCE_VIEW_DESC shaderResourceViewDesc(const RenderTextureDesc& texture,
                                                       const TextureViewRange& view);
D3D12_UNORDERED_ACCESS_VIEW_DESC unorderedAccessViewDesc(const RenderTextureDesc& texture,
                                                         const TextureViewRange& view);

} // namespace rhi
