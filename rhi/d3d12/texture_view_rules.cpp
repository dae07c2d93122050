/*
 * Resolves a requested view against its texture and turns the result into the Direct3D 12
 * description for each kind of view. resolveTextureView comes first: it checks and clamps the
 * request, and the TextureViewRange it fills feeds the four description functions. Render-target
 * and depth-stencil descriptions also accept a null view, meaning mip 0 and all layers in the
 * texture's own format. These two share targetDimension to pick their shape, while the
 * shader-resource and unordered-access descriptions pick it from the view's dimension and layer
 * count. No state is kept between calls.
 */
#include "rhi/d3d12/texture_view_rules.h"

#include <algorithm>

#include "rhi/d3d12/d3d12_enum_maps.h"

namespace rhi {

// Gives the 3-bit source code of one channel: 0 to 3 read R, G, B or A, while 4 and 5 force the
// constants 0 and 1. Any other swizzle value returns identity, which the caller sets to the
// channel's own index, so an unset mapping leaves the channel where it was.
static uint32_t componentSource(RenderSwizzle swizzle, uint32_t identity) {
    switch (swizzle) {
    case RenderSwizzle::ZERO: return 4;
    case RenderSwizzle::ONE: return 5;
    case RenderSwizzle::R: return 0;
    case RenderSwizzle::G: return 1;
    case RenderSwizzle::B: return 2;
    case RenderSwizzle::A: return 3;
    default: return identity;
    }
}

// Packs four 3-bit codes, red lowest, and sets bit 12, which Direct3D 12 expects in every valid
// mapping so that a zeroed field can't pass for one. Identity gives 0 | 1 << 3 | 2 << 6 | 3 << 9 =
// 0x688, or 0x1688 with the bit; swapping red and blue gives 0x160A.
uint32_t toD3D12ComponentMapping(const RenderComponentMapping& mapping) {
    return componentSource(mapping.r, 0) | componentSource(mapping.g, 1) << 3 | componentSource(mapping.b, 2) << 6 |
           componentSource(mapping.a, 3) << 9 | 0x1000;
}

// Layer count used for every range check and array choice here. A 3D texture counts as one layer
// whatever its arraySize says, since its depth slices aren't array layers, and an arraySize of 0
// counts as 1.
static uint32_t textureArraySize(const RenderTextureDesc& texture) {
    return texture.dimension == RenderTextureDimension::TEXTURE_3D ? 1 : std::max(texture.arraySize, 1u);
}

// Fills range only on success; on false it is left as the caller passed it. A mipLevels of 0 in
// the texture is treated as one mip.
bool resolveTextureView(const RenderTextureDesc& texture, const RenderTextureViewDesc& view, TextureViewRange& range) {
    const uint32_t mips = std::max(texture.mipLevels, 1u);
    const uint32_t layers = textureArraySize(texture);
    // This test must precede the subtractions below: they are unsigned, and a start past the end
    // would wrap to a huge count.
    if (view.mipSlice >= mips || view.arrayIndex >= layers) {
        return false;
    }
    range.format = view.format;
    // Both formats are kept because the views differ: shader-resource and unordered-access
    // descriptions use this one, while the target descriptions start from the plain format and do
    // their own conversion.
    range.nativeFormat = toShaderReadFormat(view.format);
    range.dimension = view.dimension;
    range.mipSlice = view.mipSlice;
    // A count too large is cut to what remains after the first mip, so a caller can pass the
    // largest uint32_t for "all the rest": with 10 mips and mipSlice 3 that gives 7. The layer
    // count below works the same way.
    range.mipLevels = std::min(mips - view.mipSlice, view.mipLevels);
    range.arrayIndex = view.arrayIndex;
    range.arraySize = std::min(layers - view.arrayIndex, view.arraySize);
    range.componentMapping = toD3D12ComponentMapping(view.componentMapping);
    return true;
}

// The target-view kind shared by render-target and depth-stencil views.
enum class TargetDimension {
    TEXTURE1D,
    TEXTURE1DARRAY,
    TEXTURE2D,
    TEXTURE2DARRAY,
    TEXTURE2DMS,
    TEXTURE2DMSARRAY,
    TEXTURE3D
};

// Chooses the target shape from the view's dimension, or the texture's own when view is null.
// Whether it is an array, and whether it is multisampled, comes from the texture and not from the
// view: one layer of a 6-layer texture still gets an array shape with a size of 1, because only
// the array shapes have a field that names the first layer.
static TargetDimension targetDimension(const RenderTextureDesc& texture, const TextureViewRange* view) {
    const bool array = textureArraySize(texture) >= 2;
    const bool multisampled = texture.multisampling.sampleCount > 1;
    // The cast relies on both enums numbering their 1D and 3D values alike; any other value ends
    // up in the 2D default.
    RenderTextureViewDimension dimension = RenderTextureViewDimension(uint32_t(texture.dimension));
    if (view != nullptr) {
        dimension = view->dimension;
    }
    switch (dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        return array ? TargetDimension::TEXTURE1DARRAY : TargetDimension::TEXTURE1D;
    case RenderTextureViewDimension::TEXTURE_3D: return TargetDimension::TEXTURE3D;
    // Cube views land here too: a target sees the faces as plain 2D layers.
    default:
        if (!array) {
            return multisampled ? TargetDimension::TEXTURE2DMS : TargetDimension::TEXTURE2D;
        }
        return multisampled ? TargetDimension::TEXTURE2DMSARRAY : TargetDimension::TEXTURE2DARRAY;
    }
}

// Without a view the description covers mip 0 and all layers. The format comes from the view when
// there is one, so it may differ from the texture's.
D3D12_RENDER_TARGET_VIEW_DESC renderTargetViewDesc(const RenderTextureDesc& texture, const TextureViewRange* view) {
    D3D12_RENDER_TARGET_VIEW_DESC desc = {};
    desc.Format = DXGI_FORMAT(toDXGIFormat(view != nullptr ? view->format : texture.format));
    const uint32_t mip = view != nullptr ? view->mipSlice : 0;
    const uint32_t first = view != nullptr ? view->arrayIndex : 0;
    const uint32_t size = view != nullptr ? view->arraySize : textureArraySize(texture);
    switch (targetDimension(texture, view)) {
    case TargetDimension::TEXTURE1D:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1D;
        desc.Texture1D.MipSlice = mip;
        break;
    case TargetDimension::TEXTURE1DARRAY:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE1DARRAY;
        desc.Texture1DArray = {mip, first, size};
        break;
    case TargetDimension::TEXTURE2D:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = mip;
        break;
    // Multisampled shapes have no mip field in Direct3D 12, so neither this case nor the
    // multisampled array below writes mip.
    case TargetDimension::TEXTURE2DMS: desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMS; break;
    case TargetDimension::TEXTURE2DARRAY:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray.MipSlice = mip;
        desc.Texture2DArray.FirstArraySlice = first;
        desc.Texture2DArray.ArraySize = size;
        break;
    case TargetDimension::TEXTURE2DMSARRAY:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE2DMSARRAY;
        desc.Texture2DMSArray.FirstArraySlice = first;
        desc.Texture2DMSArray.ArraySize = size;
        break;
    case TargetDimension::TEXTURE3D:
        desc.ViewDimension = D3D12_RTV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MipSlice = mip;
        // The target covers depth slice 0 alone, unlike the unordered-access view, which spans all
        // slices.
        desc.Texture3D.FirstWSlice = 0;
        desc.Texture3D.WSize = 1;
        break;
    }
    return desc;
}

// Follows the same null-view rule and shape choice as renderTargetViewDesc, but maps the format
// through the depth-target conversion. readOnly sets the flag that stops depth writes through this
// view, which is what allows the same depth data to be read by shaders while it is bound.
D3D12_DEPTH_STENCIL_VIEW_DESC depthStencilViewDesc(const RenderTextureDesc& texture, const TextureViewRange* view,
                                                   bool readOnly) {
    D3D12_DEPTH_STENCIL_VIEW_DESC desc = {};
    desc.Format = toDepthTargetFormat(view != nullptr ? view->format : texture.format);
    desc.Flags = readOnly ? D3D12_DSV_FLAG_READ_ONLY_DEPTH : D3D12_DSV_FLAG_NONE;
    const uint32_t mip = view != nullptr ? view->mipSlice : 0;
    const uint32_t first = view != nullptr ? view->arrayIndex : 0;
    const uint32_t size = view != nullptr ? view->arraySize : textureArraySize(texture);
    switch (targetDimension(texture, view)) {
    case TargetDimension::TEXTURE1D:
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1D;
        desc.Texture1D.MipSlice = mip;
        break;
    case TargetDimension::TEXTURE1DARRAY:
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE1DARRAY;
        desc.Texture1DArray = {mip, first, size};
        break;
    case TargetDimension::TEXTURE2DMS: desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMS; break;
    case TargetDimension::TEXTURE2DARRAY:
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = {mip, first, size};
        break;
    case TargetDimension::TEXTURE2DMSARRAY:
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2DMSARRAY;
        desc.Texture2DMSArray = {first, size};
        break;
    default:  // depth has no 3D view: a 3D description falls back to 2D
        desc.ViewDimension = D3D12_DSV_DIMENSION_TEXTURE2D;
        desc.Texture2D.MipSlice = mip;
        break;
    }
    return desc;
}

// Takes the resolved view by reference, so unlike the target descriptions it has no whole-texture
// default. Format and component mapping were both worked out by resolveTextureView and are copied
// as they are.
D3D12_SHADER_RESOURCE_VIEW_DESC shaderResourceViewDesc(const RenderTextureDesc& texture,
                                                       const TextureViewRange& view) {
    D3D12_SHADER_RESOURCE_VIEW_DESC desc = {};
    desc.Format = view.nativeFormat;
    desc.Shader4ComponentMapping = view.componentMapping;
    const bool multisampled = texture.multisampling.sampleCount > 1;
    switch (view.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        if (view.arraySize >= 2) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray.MostDetailedMip = view.mipSlice;
            desc.Texture1DArray.MipLevels = view.mipLevels;
            desc.Texture1DArray.FirstArraySlice = view.arrayIndex;
            desc.Texture1DArray.ArraySize = view.arraySize;
        } else {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE1D;
            desc.Texture1D.MostDetailedMip = view.mipSlice;
            desc.Texture1D.MipLevels = view.mipLevels;
        }
        break;
    case RenderTextureViewDimension::TEXTURE_3D:
        desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MostDetailedMip = view.mipSlice;
        desc.Texture3D.MipLevels = view.mipLevels;
        break;
    case RenderTextureViewDimension::TEXTURE_CUBE:
        // Up to six layers make a single cube. Beyond that the layers are faces of a cube array,
        // and the count is converted to whole cubes: 18 layers give NumCubes 3, and a remainder
        // that doesn't fill a cube is dropped.
        if (view.arraySize < 7) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBE;
            desc.TextureCube.MostDetailedMip = view.mipSlice;
            desc.TextureCube.MipLevels = view.mipLevels;
        } else {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURECUBEARRAY;
            desc.TextureCubeArray.MostDetailedMip = view.mipSlice;
            desc.TextureCubeArray.MipLevels = view.mipLevels;
            desc.TextureCubeArray.First2DArrayFace = view.arrayIndex;
            desc.TextureCubeArray.NumCubes = view.arraySize / 6;
        }
        break;
    // Everything else is 2D, split by layer count and then by sample count. The multisampled
    // shapes carry no mip range, as such textures have a single mip.
    default:
        if (view.arraySize >= 2) {
            if (multisampled) {
                desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMSARRAY;
                desc.Texture2DMSArray.FirstArraySlice = view.arrayIndex;
                desc.Texture2DMSArray.ArraySize = view.arraySize;
            } else {
                desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DARRAY;
                desc.Texture2DArray.MostDetailedMip = view.mipSlice;
                desc.Texture2DArray.MipLevels = view.mipLevels;
                desc.Texture2DArray.FirstArraySlice = view.arrayIndex;
                desc.Texture2DArray.ArraySize = view.arraySize;
            }
        } else if (multisampled) {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2DMS;
        } else {
            desc.ViewDimension = D3D12_SRV_DIMENSION_TEXTURE2D;
            desc.Texture2D.MostDetailedMip = view.mipSlice;
            desc.Texture2D.MipLevels = view.mipLevels;
        }
        break;
    }
    return desc;
}

// The texture parameter is unnamed because the resolved view holds all that is needed. An
// unordered-access view addresses exactly one mip and has no component mapping, so mipLevels and
// componentMapping are not used.
D3D12_UNORDERED_ACCESS_VIEW_DESC unorderedAccessViewDesc(const RenderTextureDesc&, const TextureViewRange& view) {
    D3D12_UNORDERED_ACCESS_VIEW_DESC desc = {};
    desc.Format = view.nativeFormat;
    switch (view.dimension) {
    case RenderTextureViewDimension::TEXTURE_1D:
        if (view.arraySize >= 2) {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1DARRAY;
            desc.Texture1DArray = {view.mipSlice, view.arrayIndex, view.arraySize};
        } else {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE1D;
            desc.Texture1D.MipSlice = view.mipSlice;
        }
        break;
    case RenderTextureViewDimension::TEXTURE_3D:
        desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE3D;
        desc.Texture3D.MipSlice = view.mipSlice;
        desc.Texture3D.FirstWSlice = 0;
        // All depth slices: a size of 0 would name none of them.
        desc.Texture3D.WSize = UINT(-1);
        break;
    // Direct3D 12 has no cube shape for unordered access, so a cube view with six layers becomes a
    // 2D array of six slices.
    default:
        if (view.arraySize >= 2) {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2DARRAY;
            desc.Texture2DArray.MipSlice = view.mipSlice;
            desc.Texture2DArray.FirstArraySlice = view.arrayIndex;
            desc.Texture2DArray.ArraySize = view.arraySize;
        } else {
            desc.ViewDimension = D3D12_UAV_DIMENSION_TEXTURE2D;
            desc.Texture2D.MipSlice = view.mipSlice;
        }
        break;
    }
    return desc;
}

} // namespace rhi
