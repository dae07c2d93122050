/*
 * Answers questions about DXGI format numbers from two small range tables and a block-compression
 * test. The render format comes from an offset into a matching run, the bit count from the last
 * range that starts at or below the number. Numbers outside the tables give UNKNOWN or 0 rather
 * than an error.
 */
#include "ro64/textures/dxgi_formats.h"

#include <utility>

namespace RO64 {

namespace {

using rhi::RenderFormat;

// Two ranges, because the numbers 85 to 93 between them belong to uncompressed formats.
bool isBlockCompressed(uint32_t dxgiFormat) {
    return (dxgiFormat >= uint32_t(DXGIFormat::BC1_TYPELESS) && dxgiFormat <= uint32_t(DXGIFormat::BC5_SNORM)) ||
           (dxgiFormat >= uint32_t(DXGIFormat::BC6H_TYPELESS) && dxgiFormat <= uint32_t(DXGIFormat::BC7_UNORM_SRGB));
}

// Runs of consecutive DXGI numbers whose render formats are consecutive too.
struct FormatRun {
    uint32_t firstDXGI;
    uint32_t lastDXGI;
    RenderFormat firstRender;
};

// Both ends are inclusive, and a number in a gap, such as 29, has no render format. The offsets
// rely on the order of the RenderFormat enumerators: reordering those would silently map to wrong
// formats.
constexpr FormatRun formatRuns[] = {
    {1, 18, RenderFormat::R32G32B32A32_TYPELESS}, // the 128-, 96- and 64-bit formats
    {27, 28, RenderFormat::R8G8B8A8_TYPELESS},
    {30, 32, RenderFormat::R8G8B8A8_UINT},
    {33, 38, RenderFormat::R16G16_TYPELESS},
    {39, 39, RenderFormat::R32_TYPELESS},
    {40, 40, RenderFormat::D32_FLOAT},
    {41, 43, RenderFormat::R32_FLOAT},
    {48, 52, RenderFormat::R8G8_TYPELESS},
    {53, 59, RenderFormat::R16_TYPELESS},
    {60, 64, RenderFormat::R8_TYPELESS},
    {70, 84, RenderFormat::BC1_TYPELESS},
    {87, 87, RenderFormat::B8G8R8A8_UNORM},
    {94, 99, RenderFormat::BC6H_TYPELESS},
};

} // namespace

RenderFormat dxgiFormatToRenderFormat(uint32_t dxgiFormat) {
    for (const FormatRun& run : formatRuns) {
        if (dxgiFormat >= run.firstDXGI && dxgiFormat <= run.lastDXGI) {
            // For 35 the run starting at 33 matches, giving the format two places after
            // R16G16_TYPELESS.
            return RenderFormat(uint32_t(run.firstRender) + (dxgiFormat - run.firstDXGI));
        }
    }
    return RenderFormat::UNKNOWN;
}

BlockDimensions dxgiFormatBlockDimensions(uint32_t dxgiFormat) {
    return isBlockCompressed(dxgiFormat) ? BlockDimensions{4, 4} : BlockDimensions{1, 1};
}

uint32_t dxgiFormatBitsPerBlock(uint32_t dxgiFormat) {
    if (isBlockCompressed(dxgiFormat)) {
        // BC1 and BC4 (70 to 72, 79 to 81) keep a block in 8 bytes, the others in 16.
        const bool eightBytes = (dxgiFormat >= 70 && dxgiFormat <= 72) || (dxgiFormat >= 79 && dxgiFormat <= 81);
        return eightBytes ? 64 : 128;
    }
    // Bits per pixel of the uncompressed formats, by runs of DXGI numbers.
    constexpr std::pair<uint32_t, uint32_t> bitsFrom[] = {
        {1, 128}, {5, 96},  {9, 64},  {23, 32}, {48, 16}, {60, 8},   {66, 1},  {67, 32},
        {68, 16}, {70, 0},  {85, 16}, {87, 32}, {94, 0},  {100, 32}, {102, 64}, {103, 12},
        {104, 24}, {106, 12}, {107, 16}, {108, 32}, {110, 12}, {111, 8}, {114, 16}, {116, 0},
    };
    uint32_t bits = 0;
    // Entries must stay in ascending order, since the loop stops at the first one beyond the
    // number. For 35 the last entry reached is 23, hence 32 bits; 0 stops at once and keeps 0.
    for (const auto& [first, value] : bitsFrom) {
        if (dxgiFormat < first) break;
        bits = value;
    }
    return bits;
}

} // namespace RO64

