/*
 * Fills a texture from RGBA8 pixels in memory: it creates the texture, copies the rows into a
 * staging buffer and records the barrier and the copy for the caller to execute.
 */
#include "ro64/textures/cached_texture.h"

#include "ro64/textures/staging_upload.h"

namespace RO64 {

bool CachedTexture::uploadRGBA8(rhi::RenderDevice* device, rhi::RenderCommandList* commandList, const uint8_t* pixels,
                                uint32_t imageWidth, uint32_t imageHeight, uint32_t rowBytes,
                                StagingBuffer& uploadBuffer) {
    format = rhi::RenderFormat::R8G8B8A8_UNORM;
    width = imageWidth;
    height = imageHeight;
    mipmaps = 1;
    texture = createReplacementTexture(device, rhi::RenderTextureDesc::Texture2D(width, height, 1, format));
    if (texture == nullptr) {
        return false;
    }

    // Rows are padded to the staging alignment: 100 pixels of 400 bytes take 512 each. memorySize
    // counts this padding too.
    const uint64_t pitch = alignUp(rowBytes, StagingRowAlignment);
    const uint64_t size = uint64_t(height) * pitch;
    uint8_t* staging = createStagingBuffer(device, size, uploadBuffer);
    if (staging == nullptr) {
        // Drops the texture, which would otherwise remain without contents.
        texture.reset();
        return false;
    }
    memorySize = size;
    copyRows(staging, pitch, pixels, rowBytes, height);
    uploadBuffer.buffer->unmap();

    const rhi::RenderTextureBarrier barrier{texture.get(), rhi::RenderTextureLayout::COPY_DEST};
    commandList->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    // The row width comes from the padded pitch, as that is how far apart the staged rows lie.
    const StagedMip mip{0, width, height, stagedRowWidth(format, pitch)};
    recordMipCopies(commandList, texture.get(), format, uploadBuffer.buffer.get(), {&mip, 1});
    return true;
}

} // namespace RO64
