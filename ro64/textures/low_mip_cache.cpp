/*
 * Turns a low-mip cache file into placeholder textures. The parser walks the file record by
 * record, each call leaving the position at the next record, and one refused record refuses the
 * whole file. The loader then picks the records with new paths, stages the file in one piece and
 * creates every texture before it records a command or touches the map, so a failure leaves the
 * map, the counter and the command list as they were. The recorded copies read from uploadBuffer,
 * which the caller must keep until the GPU has run them.
 */
#include "ro64/textures/low_mip_cache.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "ro64/textures/dxgi_formats.h"
#include "ro64/textures/little_endian_fields.h"

namespace RO64 {

namespace {

// Seven u32 fields of 4 bytes each.
constexpr uint64_t RecordHeaderBytes = 28;

// Reads the record at pos and moves pos past it.
std::optional<LowMipRecord> parseRecord(std::span<const uint8_t> bytes, uint64_t& pos) {
    // The range check has to come first, since the reads do not check for themselves.
    if (!fits(bytes, pos, RecordHeaderBytes) || readU32(bytes, pos) != LowMipMagic ||
        readU32(bytes, pos + 4) > LowMipNewestVersion) {
        return std::nullopt;
    }
    LowMipRecord record;
    record.width = readU32(bytes, pos + 8);
    record.height = readU32(bytes, pos + 12);
    record.format = dxgiFormatToRenderFormat(readU32(bytes, pos + 16));
    const uint64_t mipCount = readU32(bytes, pos + 20);
    const uint64_t pathLength = readU32(bytes, pos + 24);
    if (record.width == 0 || record.height == 0 || record.width > MaxReplacementImageSize ||
        record.height > MaxReplacementImageSize || mipCount == 0 ||
        mipCount > fullMipCount(record.width, record.height) || record.format == rhi::RenderFormat::UNKNOWN) {
        return std::nullopt;
    }
    const uint64_t sizes = pos + RecordHeaderBytes;
    const uint64_t pitches = sizes + 4 * mipCount;
    const uint64_t pathStart = pitches + 4 * mipCount;
    // One check covers both tables and the path: 3 mips and a path of 10 bytes need 8 * 3 + 10 =
    // 34 bytes. The sum is made in 64 bits, so a huge path length cannot wrap it.
    if (!fits(bytes, sizes, 8 * mipCount + pathLength)) {
        return std::nullopt;
    }
    record.path.assign(reinterpret_cast<const char*>(bytes.data() + pathStart), pathLength);
    std::replace(record.path.begin(), record.path.end(), '\\', '/');
    pos = pathStart + pathLength;

    const bool compressed = rhi::renderFormatIsBlockCompressed(record.format);
    const uint64_t block = compressed ? 4 : 1;
    const uint64_t blockBytes = rhi::renderFormatBlockSize(record.format);
    for (uint32_t i = 0; i < mipCount; ++i) {
        const uint64_t size = readU32(bytes, sizes + 4 * i);
        const uint64_t pitch = readU32(bytes, pitches + 4 * i);
        StagedMip mip;
        // A side stops at 1 while the other still shrinks: 16 × 4 goes on as 8 × 2, 4 × 1, 2 × 1
        // and 1 × 1.
        mip.width = std::max(1u, record.width >> i);
        mip.height = std::max(1u, record.height >> i);
        // Partial blocks count as whole ones: in a format of 8-byte blocks, a mip 10 texels wide
        // and 5 high has (10 + 3) / 4 = 3 blocks a row, so 24 bytes, and 2 rows.
        const uint64_t rowBytes = (mip.width + block - 1) / block * blockBytes;
        const uint64_t rows = (mip.height + block - 1) / block;
        // Aligned from the file's start, not the record's. The file is staged at offset 0 of the
        // upload buffer, so the same offset serves the GPU copy.
        pos = alignUp(pos, StagingMipAlignment);
        if (pitch % StagingRowAlignment != 0 || pitch < rowBytes || size < rows * pitch || !fits(bytes, pos, size)) {
            return std::nullopt;
        }
        mip.offset = pos;
        // Comes from the pitch, not the mip's width, because rows may be padded.
        mip.rowWidth = stagedRowWidth(record.format, pitch);
        record.mips.push_back(mip);
        record.memorySize += size;
        pos += size;
    }
    return record;
}

} // namespace

std::optional<std::vector<LowMipRecord>> parseLowMipCache(std::span<const uint8_t> bytes) {
    std::vector<LowMipRecord> records;
    uint64_t pos = 0;
    // Ends because an accepted record moves pos by at least its header. Bytes left after the last
    // mip are read as another record, so padding there refuses the file; an empty file gives an
    // empty list.
    while (pos < bytes.size()) {
        std::optional<LowMipRecord> record = parseRecord(bytes, pos);
        if (!record.has_value()) {
            return std::nullopt;
        }
        records.push_back(std::move(*record));
    }
    return records;
}

bool loadLowMipCache(rhi::RenderDevice* device, rhi::RenderCommandList* commandList, std::span<const uint8_t> bytes,
                     StagingBuffer& uploadBuffer, LowMipTextureMap& lowMipTextures,
                     uint64_t& memoryCounter) {
    const std::optional<std::vector<LowMipRecord>> records = parseLowMipCache(bytes);
    if (!records.has_value()) {
        return false;
    }
    // Points into records, which must stay unchanged until the function returns; newPaths views
    // the same strings.
    std::vector<const LowMipRecord*> newRecords;
    std::unordered_set<std::string_view> newPaths;
    for (const LowMipRecord& record : *records) {
        // insert reports false for a path already seen in this file, so a later duplicate is
        // passed over.
        if (!lowMipTextures.contains(record.path) && newPaths.insert(record.path).second) {
            newRecords.push_back(&record);
        }
    }
    // Nothing new to show is a success, and uploadBuffer is left untouched.
    if (newRecords.empty()) {
        return true;
    }

    uint8_t* staging = createStagingBuffer(device, bytes.size(), uploadBuffer);
    if (staging == nullptr) {
        return false;
    }
    // The mips are copied to the GPU from where they lie in the file.
    std::memcpy(staging, bytes.data(), bytes.size());
    uploadBuffer.buffer->unmap();

    // Owns the textures until all of them exist; an early return frees those made so far.
    std::vector<std::unique_ptr<CachedTexture>> textures;
    std::vector<rhi::RenderTextureBarrier> barriers;
    uint64_t memory = 0;
    for (const LowMipRecord* record : newRecords) {
        auto texture = std::make_unique<CachedTexture>();
        texture->texture = createReplacementTexture(
            device, rhi::RenderTextureDesc::Texture2D(record->width, record->height, uint32_t(record->mips.size()),
                                                      record->format));
        if (texture->texture == nullptr) {
            return false;
        }
        texture->format = record->format;
        texture->width = record->width;
        texture->height = record->height;
        texture->mipmaps = uint32_t(record->mips.size());
        texture->memorySize = record->memorySize;
        memory += record->memorySize;
        // The raw pointer stays good when the owning unique_ptr moves into the vector and later
        // into the map.
        barriers.push_back({texture->texture.get(), rhi::RenderTextureLayout::COPY_DEST});
        textures.push_back(std::move(texture));
    }

    // Must precede the copies, which write to textures in this layout.
    commandList->barriers(rhi::RenderBarrierStage::COPY, nullptr, 0, barriers.data(), uint32_t(barriers.size()));
    for (size_t i = 0; i < newRecords.size(); ++i) {
        // textures and newRecords were filled in the same order, so one index serves both. The
        // copy is recorded before the next statement moves the texture away.
        recordMipCopies(commandList, textures[i]->texture.get(), newRecords[i]->format, uploadBuffer.buffer.get(),
                        newRecords[i]->mips);
        // false, because the texture is still in the copy-destination layout here.
        lowMipTextures[newRecords[i]->path] = LowMipTexture{std::move(textures[i]), false};
    }
    memoryCounter += memory;
    return true;
}

} // namespace RO64
