// Staging replacement images for upload: rows at pitches that GPU copies accept, mips at
// aligned offsets, and the creates and copies that every image loader makes.
#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "rhi/render_interface.h"

namespace RO64 {

// Row pitches of staged images are multiples of 256 bytes and mip offsets multiples of 512.
constexpr uint64_t StagingRowAlignment = 256;
constexpr uint64_t StagingMipAlignment = 512;

// The largest width or height of a replacement image: what the device is sure to create.
constexpr uint32_t MaxReplacementImageSize = 16384;

constexpr uint64_t alignUp(uint64_t value, uint64_t alignment) {
    return (value + alignment - 1) / alignment * alignment;
}

// floor(log2(max(width, height))) + 1: the mips down to 1 × 1.
uint32_t fullMipCount(uint32_t width, uint32_t height);

// Copies rowCount rows of sourceRowBytes each to destination rows destinationPitch apart (a
// row longer than the pitch is cut at it). Rows that already sit at the pitch go in one piece.
void copyRows(uint8_t* destination, uint64_t destinationPitch, const uint8_t* source, uint64_t sourceRowBytes,
              uint64_t rowCount);

// One mip in a staging buffer: where it starts, and its size and row width in texels, as the
// copy into the texture reads them.
struct StagedMip {
    uint64_t offset = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t rowWidth = 0;
};

// The row width in texels of a pitch: whole blocks of 4 texels for block-compressed formats.
uint32_t stagedRowWidth(rhi::RenderFormat format, uint64_t pitch);

// Creates a replacement texture (no usage flags beyond sampling and copies); null, with a
// line on standard error, when the device cannot.
std::unique_ptr<rhi::RenderTexture> createReplacementTexture(rhi::RenderDevice* device,
                                                             const rhi::RenderTextureDesc& desc);

// An upload buffer that its owner may stage one image after another into: it is kept while
// it is large enough and replaced by a larger one otherwise. The owner keeps it until the
// copies recorded from it have run.
struct StagingBuffer {
    std::unique_ptr<rhi::RenderBuffer> buffer;
    uint64_t capacity = 0;
};

// Maps a buffer of at least size bytes in slot (the one it holds when that is large enough,
// else a new one); null, with a line on standard error, when the device cannot make or map
// it, the slot then empty. The caller unmaps.
uint8_t* createStagingBuffer(rhi::RenderDevice* device, uint64_t size, StagingBuffer& slot);

// Records the copy of each mip i from the buffer into subresource i of the texture.
void recordMipCopies(rhi::RenderCommandList* commandList, const rhi::RenderTexture* texture, rhi::RenderFormat format,
                     const rhi::RenderBuffer* buffer, std::span<const StagedMip> mips);

} // namespace RO64
