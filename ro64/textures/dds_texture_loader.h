// DDS replacement images: the header checked against the file, the mips laid out for the
// GPU copy, and the texture created and filled through a staging buffer.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/textures/cached_texture.h"
#include "ro64/textures/dds_header.h"
#include "ro64/textures/staging_upload.h"

namespace RO64 {

// Mip i of a DDS file: where it is read from the file and where it is staged.
struct DDSMip {
    StagedMip staged; // offset, the mip's texel size in the padded texture, row width
    uint64_t pitch = 0;
    uint64_t rowBytes = 0;
    uint64_t rows = 0;        // block rows staged
    uint64_t sourceOffset = 0;
    uint64_t sourceRows = 0;  // block rows the file holds for the mip
};

struct DDSUploadPlan {
    rhi::RenderTextureDimension dimension = rhi::RenderTextureDimension::TEXTURE_2D;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    uint32_t paddedWidth = 0; // the size rounded up to whole blocks
    uint32_t paddedHeight = 0;
    uint64_t stagingSize = 0;
    std::vector<DDSMip> mips;
};

// Lays the first array slice out for upload. Nothing when the texture cannot be made here
// (a cube map, a volume, a format without a render format, a one-dimensional texture taller
// than a row), when it is larger than 16384 texels a side or has more mips than its size
// allows, or when the file of fileSize bytes does not hold every mip that it announces.
std::optional<DDSUploadPlan> planDDSUpload(const DDSDescriptor& descriptor, uint64_t fileSize);

// Fills texture from a DDS file: its texture, format, padded width and height, mipmaps and
// memorySize (the staged bytes). The staging buffer goes into uploadBuffer; the move to the
// copy-destination layout and the mip copies are recorded on commandList. False for a file
// that planDDSUpload refuses (no message) or a device that cannot make the objects (a line
// on standard error).
bool loadTextureFromDDS(CachedTexture& texture, rhi::RenderDevice* device, rhi::RenderCommandList* commandList,
                        std::span<const uint8_t> bytes, StagingBuffer& uploadBuffer);

} // namespace RO64
