/*
 * Answers size and kind questions about formats without any stored table. Sizes count bytes per
 * block, where a block is one texel for plain formats and 4x4 texels for the BC formats, so a
 * caller must convert texels to blocks before multiplying, as placedFootprint does.
 */
#include "rhi/render_format.h"

namespace rhi {

uint32_t renderFormatBlockSize(RenderFormat format) {
    switch (format) {
    case RenderFormat::R32G32B32A32_TYPELESS: case RenderFormat::R32G32B32A32_FLOAT:
    case RenderFormat::R32G32B32A32_UINT: case RenderFormat::R32G32B32A32_SINT:
        return 16;
    case RenderFormat::R32G32B32_TYPELESS: case RenderFormat::R32G32B32_FLOAT:
    case RenderFormat::R32G32B32_UINT: case RenderFormat::R32G32B32_SINT:
        return 12;
    case RenderFormat::R16G16B16A16_TYPELESS: case RenderFormat::R16G16B16A16_FLOAT:
    case RenderFormat::R16G16B16A16_UNORM: case RenderFormat::R16G16B16A16_UINT:
    case RenderFormat::R16G16B16A16_SNORM: case RenderFormat::R16G16B16A16_SINT:
    case RenderFormat::R32G32_TYPELESS: case RenderFormat::R32G32_FLOAT:
    case RenderFormat::R32G32_UINT: case RenderFormat::R32G32_SINT:
    // 32 bits of depth, 8 of stencil and 24 unused make 64 bits, hence 8 bytes.
    case RenderFormat::D32_FLOAT_S8X24_UINT:
        return 8;
    case RenderFormat::R8G8B8A8_TYPELESS: case RenderFormat::R8G8B8A8_UNORM:
    case RenderFormat::R8G8B8A8_UINT: case RenderFormat::R8G8B8A8_SNORM:
    case RenderFormat::R8G8B8A8_SINT: case RenderFormat::B8G8R8A8_UNORM:
    case RenderFormat::R16G16_TYPELESS: case RenderFormat::R16G16_FLOAT:
    case RenderFormat::R16G16_UNORM: case RenderFormat::R16G16_UINT:
    case RenderFormat::R16G16_SNORM: case RenderFormat::R16G16_SINT:
    case RenderFormat::R32_TYPELESS: case RenderFormat::D32_FLOAT:
    case RenderFormat::R32_FLOAT: case RenderFormat::R32_UINT: case RenderFormat::R32_SINT:
        return 4;
    case RenderFormat::R8G8_TYPELESS: case RenderFormat::R8G8_UNORM: case RenderFormat::R8G8_UINT:
    case RenderFormat::R8G8_SNORM: case RenderFormat::R8G8_SINT:
    case RenderFormat::R16_TYPELESS: case RenderFormat::R16_FLOAT: case RenderFormat::D16_UNORM:
    case RenderFormat::R16_UNORM: case RenderFormat::R16_UINT: case RenderFormat::R16_SNORM:
    case RenderFormat::R16_SINT:
        return 2;
    // These store 16 texels in 8 bytes, half a byte per texel; the BC formats in the next group
    // take 16 bytes per block.
    case RenderFormat::BC1_TYPELESS: case RenderFormat::BC1_UNORM: case RenderFormat::BC1_UNORM_SRGB:
    case RenderFormat::BC4_TYPELESS: case RenderFormat::BC4_UNORM: case RenderFormat::BC4_SNORM:
        return 8;
    case RenderFormat::BC2_TYPELESS: case RenderFormat::BC2_UNORM: case RenderFormat::BC2_UNORM_SRGB:
    case RenderFormat::BC3_TYPELESS: case RenderFormat::BC3_UNORM: case RenderFormat::BC3_UNORM_SRGB:
    case RenderFormat::BC5_TYPELESS: case RenderFormat::BC5_UNORM: case RenderFormat::BC5_SNORM:
    case RenderFormat::BC6H_TYPELESS: case RenderFormat::BC6H_UF16: case RenderFormat::BC6H_SF16:
    case RenderFormat::BC7_TYPELESS: case RenderFormat::BC7_UNORM: case RenderFormat::BC7_UNORM_SRGB:
        return 16;
    // Any format not listed, UNKNOWN included, counts as one byte. A new format wider than that
    // needs its own case, or pitches computed from it come out too small.
    default:
        return 1;
    }
}

// A range test on enum values: it holds only while the BC formats stay contiguous, with
// BC1_TYPELESS first and BC7_UNORM_SRGB last.
bool renderFormatIsBlockCompressed(RenderFormat format) {
    const uint32_t v = uint32_t(format);
    return v >= uint32_t(RenderFormat::BC1_TYPELESS) && v <= uint32_t(RenderFormat::BC7_UNORM_SRGB);
}

// True for the explicit depth formats only; R32_TYPELESS or R32_FLOAT, which can hold the same
// data, return false.
bool renderFormatIsDepth(RenderFormat format) {
    return format == RenderFormat::D32_FLOAT || format == RenderFormat::D32_FLOAT_S8X24_UINT ||
           format == RenderFormat::D16_UNORM;
}

} // namespace rhi
