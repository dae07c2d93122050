/*
 * Turns the bytes of a DDS file into a texture and a recorded GPU upload. Once the header is
 * decoded, planDDSUpload works out by arithmetic alone where each mip lies in the file and in the
 * staging buffer; loadTextureFromDDS creates objects and copies rows only when that plan exists.
 * Two sizes are kept apart throughout: the file's own governs what is read, the one padded to
 * whole blocks governs the texture and the staging layout.
 */
#include "ro64/textures/dds_texture_loader.h"

#include <algorithm>
#include <cstring>

#include "ro64/textures/dxgi_formats.h"

namespace RO64 {

namespace {

// Rounds up and gives at least one block: 9 texels in blocks of 4 make 3, and a size that the mip
// shift has brought down to 0 still makes 1. blockSize must not be 0.
uint64_t blocksOf(uint64_t texels, uint32_t blockSize) {
    return std::max<uint64_t>(1, (texels + blockSize - 1) / blockSize);
}

} // namespace

std::optional<DDSUploadPlan> planDDSUpload(const DDSDescriptor& d, uint64_t fileSize) {
    DDSUploadPlan plan;
    plan.format = dxgiFormatToRenderFormat(d.format);
    if (plan.format == rhi::RenderFormat::UNKNOWN || d.bitsPerBlock == 0) {
        return std::nullopt;
    }
    switch (d.type) {
    case DDSTextureType::OneDimensional:
        // A row of texels: block-compressed formats have no one-dimensional form.
        if (d.height != 1 || d.blockHeight != 1) return std::nullopt;
        plan.dimension = rhi::RenderTextureDimension::TEXTURE_1D;
        break;
    case DDSTextureType::TwoDimensional:
        plan.dimension = rhi::RenderTextureDimension::TEXTURE_2D;
        break;
    default:
        return std::nullopt; // no texture dimension takes volumes or cube maps here
    }
    // Checked before the loop, these bounds keep the shifts by i below 32 and the byte sums far
    // from 64-bit overflow.
    if (d.width > MaxReplacementImageSize || d.height > MaxReplacementImageSize ||
        d.mipCount > fullMipCount(d.width, d.height)) {
        return std::nullopt;
    }

    plan.paddedWidth = uint32_t(alignUp(d.width, d.blockWidth));
    plan.paddedHeight = uint32_t(alignUp(d.height, d.blockHeight));
    uint64_t stagingEnd = 0;
    uint64_t sourceOffset = d.headerSize;
    for (uint32_t i = 0; i < d.mipCount; ++i) {
        DDSMip mip;
        const uint64_t blocksAcross = blocksOf(d.width >> i, d.blockWidth);
        mip.rowBytes = (blocksAcross * d.bitsPerBlock + 7) / 8;
        mip.pitch = alignUp(mip.rowBytes, StagingRowAlignment);
        // Staged rows follow the padded height, file rows the original one. With height 9 and
        // 4-texel blocks the padded height is 12, so mip 1 stages 6 texels as 2 block rows, while
        // the file holds 9 >> 1 = 4 texels in 1.
        mip.rows = blocksOf(std::max(1u, plan.paddedHeight >> i), d.blockHeight);
        mip.sourceRows = blocksOf(d.height >> i, d.blockHeight);
        mip.sourceOffset = sourceOffset;
        // Rows lie tightly packed in the file, so this advances by unpadded bytes; the pitch
        // counts only in the staging buffer.
        sourceOffset += mip.sourceRows * blocksAcross * d.bitsPerBlock / 8;
        mip.staged.offset = alignUp(stagingEnd, StagingMipAlignment);
        mip.staged.width = std::max(1u, plan.paddedWidth >> i);
        mip.staged.height = std::max(1u, plan.paddedHeight >> i);
        mip.staged.rowWidth = stagedRowWidth(plan.format, mip.pitch);
        stagingEnd = mip.staged.offset + mip.rows * mip.pitch;
        plan.mips.push_back(mip);
    }
    // After the loop sourceOffset is the end of the last mip. A longer file passes, and its
    // remaining bytes are not read.
    if (sourceOffset > fileSize) {
        return std::nullopt;
    }
    plan.stagingSize = stagingEnd;
    return plan;
}

bool loadTextureFromDDS(CachedTexture& texture, rhi::RenderDevice* device, rhi::RenderCommandList* commandList,
                        std::span<const uint8_t> bytes, StagingBuffer& uploadBuffer) {
    const std::optional<DDSDescriptor> descriptor = decodeDDSHeader(bytes);
    if (!descriptor.has_value()) {
        return false;
    }
    const std::optional<DDSUploadPlan> plan = planDDSUpload(*descriptor, bytes.size());
    if (!plan.has_value()) {
        return false;
    }

    texture.texture = createReplacementTexture(
        device, rhi::RenderTextureDesc::Texture(plan->dimension, plan->paddedWidth, plan->paddedHeight, 1,
                                                descriptor->mipCount, 1, plan->format));
    if (texture.texture == nullptr) {
        return false;
    }
    uint8_t* staging = createStagingBuffer(device, plan->stagingSize, uploadBuffer);
    if (staging == nullptr) {
        texture.texture.reset();
        return false;
    }
    texture.format = plan->format;
    texture.width = plan->paddedWidth;
    texture.height = plan->paddedHeight;
    texture.mipmaps = descriptor->mipCount;
    texture.memorySize = plan->stagingSize;

    // Block rows that the padding adds beyond the file's own stay zero.
    std::memset(staging, 0, plan->stagingSize);
    std::vector<StagedMip> staged;
    for (const DDSMip& mip : plan->mips) {
        // The smaller row count stops the read at this mip's own data, before the next mip or the
        // end of the file.
        copyRows(staging + mip.staged.offset, mip.pitch, bytes.data() + mip.sourceOffset, mip.rowBytes,
                 std::min(mip.rows, mip.sourceRows));
        staged.push_back(mip.staged);
    }
    uploadBuffer.buffer->unmap();

    // The layout change has to be recorded ahead of the copies that write to the texture. Both run
    // only when commandList executes, so uploadBuffer must live until then.
    const rhi::RenderTextureBarrier barrier{texture.texture.get(), rhi::RenderTextureLayout::COPY_DEST};
    commandList->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, &barrier, 1);
    recordMipCopies(commandList, texture.texture.get(), plan->format, uploadBuffer.buffer.get(), staged);
    return true;
}

} // namespace RO64
