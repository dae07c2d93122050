// One texture held by the texture cache: a TMEM copy with its optional RGBA32 decode, or a
// replacement image (a pack's image or its low-mip placeholder).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/common/rdp/load_tile.h"
#include "ro64/textures/staging_upload.h"

namespace RO64 {

// A replacement fills only texture, format, width, height, mipmaps and memorySize.
struct CachedTexture {
    uint64_t creationFrame = 0;
    // The RGBA32 texture decoded on the GPU (null without a decode), or the replacement image.
    std::unique_ptr<rhi::RenderTexture> texture;
    // The TMEM copy: a one-dimensional R8_UINT texture, one texel per byte.
    std::unique_ptr<rhi::RenderTexture> tmem;
    // R8_UINT after the TMEM texture is made, R8G8B8A8_UNORM once decoded; a replacement's own.
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    // Texels that the game samples; for a replacement, the image's.
    uint32_t width = 0;
    uint32_t height = 0;
    int32_t tlut = 0;
    LoadTile loadTile;
    uint32_t mipmaps = 0;    // replacements only
    uint64_t memorySize = 0; // bytes staged for a replacement's texture
    std::vector<uint8_t> bytesTMEM;
    bool decodeTMEM = false;

    // Makes texture a one-mip R8G8B8A8_UNORM image of width × height from tightly packed
    // rows of rowBytes, staged into uploadBuffer with rows 256-byte aligned, and records on
    // commandList the move to the copy-destination layout and the copy. The caller executes
    // the list and keeps uploadBuffer until it has run. False, with a line on standard
    // error, when the device could not make the texture or the buffer.
    bool uploadRGBA8(rhi::RenderDevice* device, rhi::RenderCommandList* commandList, const uint8_t* pixels,
                     uint32_t width, uint32_t height, uint32_t rowBytes,
                     StagingBuffer& uploadBuffer);
};

} // namespace RO64
