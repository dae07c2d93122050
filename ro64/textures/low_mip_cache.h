// A pack's low-mip cache, "ro64-low-mip-cache.bin": small mip chains of the pack's images,
// staged as the GPU copies read them, that stand in for each image while it streams in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include "rhi/render_interface.h"
#include "ro64/textures/cached_texture.h"
#include "ro64/textures/staging_upload.h"

namespace RO64 {

// A placeholder image and whether its move to the shader-read layout was recorded.
struct LowMipTexture {
    std::unique_ptr<CachedTexture> texture;
    bool transitioned = false;
};

// By relative path in the pack, '/' separators.
using LowMipTextureMap = std::unordered_map<std::string, LowMipTexture>;

// Records follow one another from the file's start: "LOMC", the version (at most 3), mip 0's
// width and height, the DXGI format, the mip count N and the path length L (little-endian
// u32 each); N mip sizes; N row pitches; the path; then each mip at the next multiple of
// 512 bytes from the file's start.
constexpr uint32_t LowMipMagic = 0x434D4F4C; // "LOMC"
constexpr uint32_t LowMipNewestVersion = 3;

struct LowMipRecord {
    std::string path; // '\' separators turned into '/'
    uint32_t width = 0;
    uint32_t height = 0;
    rhi::RenderFormat format = rhi::RenderFormat::UNKNOWN;
    std::vector<StagedMip> mips; // offsets into the file
    uint64_t memorySize = 0;     // the mips' bytes
};

// Every record of the file, in order. Nothing when any record has another magic or a newer
// version, or is not an image that can be made and copied here: a size of 0 or above 16384,
// more mips than the size allows, a format without a render format, a record or a mip that
// ends past the file, a pitch that is not a multiple of 256 or shorter than a row, or a mip
// smaller than its rows at its pitch.
std::optional<std::vector<LowMipRecord>> parseLowMipCache(std::span<const uint8_t> bytes);

// Stages the whole file into uploadBuffer and creates a texture for each record whose path
// lowMipTextures does not hold yet (the first record of a path wins, in the file and over
// earlier packs), adding their bytes to memoryCounter; records on commandList one barrier
// call moving them to the copy-destination layout, then every mip copy. False, with nothing
// recorded or inserted, for a file that parseLowMipCache refuses or a device that cannot
// make the objects (a line on standard error).
bool loadLowMipCache(rhi::RenderDevice* device, rhi::RenderCommandList* commandList, std::span<const uint8_t> bytes,
                     StagingBuffer& uploadBuffer, LowMipTextureMap& lowMipTextures,
                     uint64_t& memoryCounter);

} // namespace RO64
