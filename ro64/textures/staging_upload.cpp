#include "ro64/textures/staging_upload.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

namespace RO64 {

namespace {

// A staging buffer this large (a pack's low-mip images, one large image) is used once: it gets
// memory of its own, given back when the buffer goes. Placed in the upload heap's blocks, it
// would keep its pages in the spare block that the heap holds on to.
constexpr uint64_t CommittedStagingBytes = uint64_t(1) << 20;

} // namespace

uint32_t fullMipCount(uint32_t width, uint32_t height) {
    return uint32_t(std::bit_width(std::max({width, height, 1u})));
}

void copyRows(uint8_t* destination, uint64_t destinationPitch, const uint8_t* source, uint64_t sourceRowBytes,
              uint64_t rowCount) {
    if (sourceRowBytes == destinationPitch) {
        std::memcpy(destination, source, destinationPitch * rowCount);
        return;
    }
    const uint64_t rowBytes = std::min(sourceRowBytes, destinationPitch);
    for (uint64_t row = 0; row < rowCount; ++row) {
        std::memcpy(destination + row * destinationPitch, source + row * sourceRowBytes, rowBytes);
    }
}

uint32_t stagedRowWidth(rhi::RenderFormat format, uint64_t pitch) {
    const uint64_t blockBytes = rhi::renderFormatBlockSize(format);
    const uint64_t blockWidth = rhi::renderFormatIsBlockCompressed(format) ? 4 : 1;
    return uint32_t(blockWidth * ((pitch + blockBytes - 1) / blockBytes));
}

std::unique_ptr<rhi::RenderTexture> createReplacementTexture(rhi::RenderDevice* device,
                                                             const rhi::RenderTextureDesc& desc) {
    std::unique_ptr<rhi::RenderTexture> texture = device->createTexture(desc);
    if (texture == nullptr) {
        std::fprintf(stderr, "Texture cache: the device could not create a %ux%u texture with %u mips.\n", desc.width,
                     desc.height, desc.mipLevels);
    }
    return texture;
}

uint8_t* createStagingBuffer(rhi::RenderDevice* device, uint64_t size, StagingBuffer& slot) {
    if (slot.buffer == nullptr || slot.capacity < size) {
        slot.buffer.reset(); // before its successor, so that the two never take memory together
        rhi::RenderBufferDesc desc = rhi::RenderBufferDesc::UploadBuffer(size);
        desc.committed = size >= CommittedStagingBytes;
        slot.buffer = device->createBuffer(desc);
        slot.capacity = size;
    }
    uint8_t* bytes = slot.buffer != nullptr ? static_cast<uint8_t*>(slot.buffer->map()) : nullptr;
    if (bytes == nullptr) {
        std::fprintf(stderr, "Texture cache: the device could not create and map an upload buffer of %llu bytes.\n",
                     static_cast<unsigned long long>(size));
        slot = StagingBuffer();
    }
    return bytes;
}

void recordMipCopies(rhi::RenderCommandList* commandList, const rhi::RenderTexture* texture, rhi::RenderFormat format,
                     const rhi::RenderBuffer* buffer, std::span<const StagedMip> mips) {
    for (uint32_t i = 0; i < mips.size(); ++i) {
        const StagedMip& mip = mips[i];
        commandList->copyTextureRegion(
            rhi::RenderTextureCopyLocation::Subresource(texture, i),
            rhi::RenderTextureCopyLocation::PlacedFootprint(buffer, format, mip.width, mip.height, 1, mip.rowWidth,
                                                            mip.offset));
    }
}

} // namespace RO64
