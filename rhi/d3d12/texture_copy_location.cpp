/*
 * Converts a buffer-side copy location into Direct3D 12's placed footprint, turning texel sizes
 * into whole blocks.
 */
#include "rhi/d3d12/texture_copy_location.h"

#include "rhi/d3d12/d3d12_enum_maps.h"
#include "rhi/render_format.h"

namespace rhi {

D3D12_PLACED_SUBRESOURCE_FOOTPRINT placedFootprint(const RenderTextureCopyLocation& location) {
    const auto& footprint = location.placedFootprint;
    const uint32_t blockWidth = renderFormatIsBlockCompressed(footprint.format) ? 4 : 1;
    const auto roundUp = [blockWidth](uint32_t value) { return (value + blockWidth - 1) / blockWidth * blockWidth; };
    D3D12_PLACED_SUBRESOURCE_FOOTPRINT result = {};
    result.Offset = footprint.offset;
    result.Footprint.Format = DXGI_FORMAT(toDXGIFormat(footprint.format));
    result.Footprint.Width = roundUp(footprint.width);
    result.Footprint.Height = roundUp(footprint.height);
    result.Footprint.Depth = footprint.depth;
    // Counts blocks before multiplying by bytes per block: a BC1 row of 10 texels is (10 + 3) / 4
    // = 3 blocks, so 24 bytes. For an uncompressed format the block is one texel.
    result.Footprint.RowPitch =
        (footprint.rowWidth + blockWidth - 1) / blockWidth * renderFormatBlockSize(footprint.format);
    return result;
}

} // namespace rhi
