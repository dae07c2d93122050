// DXGI format numbers, as DDS files and the low-mip cache name their pixel formats, and what
// the render interface makes of them.
#pragma once

#include <cstdint>

#include "rhi/render_format.h"

namespace RO64 {

// The numbers that the image readers name.
enum class DXGIFormat : uint32_t {
    UNKNOWN = 0,
    R32G32B32A32_FLOAT = 2,
    R16G16B16A16_FLOAT = 10,
    R16G16B16A16_UNORM = 11,
    R16G16B16A16_SNORM = 13,
    R32G32_FLOAT = 16,
    D32_FLOAT_S8X24_UINT = 20,
    R10G10B10A2_UNORM = 24,
    R8G8B8A8_UNORM = 28,
    R8G8B8A8_UNORM_SRGB = 29,
    R8G8B8A8_SNORM = 31,
    R16G16_FLOAT = 34,
    R16G16_UNORM = 35,
    R16G16_SNORM = 37,
    R32_FLOAT = 41,
    R8G8_UNORM = 49,
    R8G8_SNORM = 51,
    R16_FLOAT = 54,
    R16_UNORM = 56,
    R8_UNORM = 61,
    A8_UNORM = 65,
    R8G8_B8G8_UNORM = 68,
    G8R8_G8B8_UNORM = 69,
    BC1_TYPELESS = 70,
    BC1_UNORM = 71,
    BC2_UNORM = 74,
    BC3_UNORM = 77,
    BC4_UNORM = 80,
    BC4_SNORM = 81,
    BC5_UNORM = 83,
    BC5_SNORM = 84,
    B5G6R5_UNORM = 85,
    B5G5R5A1_UNORM = 86,
    B8G8R8A8_UNORM = 87,
    B8G8R8X8_UNORM = 88,
    BC6H_TYPELESS = 94,
    BC7_UNORM_SRGB = 99,
    YUY2 = 107,
    B4G4R4A4_UNORM = 115,
};

// The render format of the same name; UNKNOWN for the formats that the renderer does not
// sample (sRGB R8G8B8A8, packed 10:10:10:2 and 5:6:5, depth-stencil, A8, the video formats).
rhi::RenderFormat dxgiFormatToRenderFormat(uint32_t dxgiFormat);

struct BlockDimensions {
    uint32_t width = 1;
    uint32_t height = 1;
};

// 4 × 4 for every BC1 to BC7 variant, else 1 × 1.
BlockDimensions dxgiFormatBlockDimensions(uint32_t dxgiFormat);

// Bits of one 4 × 4 block for the block-compressed formats, else of one pixel; 0 for
// numbers that are no DXGI format.
uint32_t dxgiFormatBitsPerBlock(uint32_t dxgiFormat);

} // namespace RO64
