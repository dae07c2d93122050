/*
 * Encodes test images as bytes: DDS files, PNG files and low-mip cache records. Callers fill or
 * adjust a struct of header fields, and the writers put those fields down as given, without
 * checking them against the image data. The texels come from arithmetic patterns, so the same size
 * and seed give the same bytes again.
 */
#include "tests/textures/test_images.h"

#include <algorithm>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#define STB_DXT_IMPLEMENTATION
#define STB_DXT_STATIC
#include <stb/stb_dxt.h>

namespace texture_test {

namespace {

// Stores the lowest byte first whatever the host's byte order: 0x1000 becomes 00 10 00 00. It
// overwrites in place, so bytes must already reach offset + 4.
void put32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[offset + i] = uint8_t(value >> (8 * i));
}

void append32(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.resize(bytes.size() + 4);
    put32(bytes, bytes.size() - 4, value);
}

} // namespace

// The array reference admits only four characters plus the terminator. The first character lands
// in the lowest byte, so put32 writes the text in reading order.
uint32_t fourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

DDSFields legacyFourCC(const char (&text)[5], uint32_t width, uint32_t height, uint32_t mipCount) {
    DDSFields fields;
    fields.width = width;
    fields.height = height;
    fields.mipCount = mipCount;
    // The flag that tells a DDS reader to take the format from fourCC, not from the bit masks.
    fields.pixelFlags = 0x4;
    fields.fourCC = fourCC(text);
    return fields;
}

DDSFields dx10Format(uint32_t dxgiFormat, uint32_t width, uint32_t height, uint32_t mipCount) {
    DDSFields fields = legacyFourCC("DX10", width, height, mipCount);
    fields.dx10 = true;
    fields.dxgiFormat = dxgiFormat;
    return fields;
}

std::vector<uint8_t> writeDDS(const DDSFields& f, std::span<const uint8_t> data) {
    // 4 bytes of magic and a 124-byte header, plus 20 bytes when the DX10 extension follows.
    // Fields not written below stay zero.
    std::vector<uint8_t> bytes(f.dx10 ? 148 : 128, 0);
    put32(bytes, 0, fourCC("DDS "));
    put32(bytes, 4, 124);
    put32(bytes, 8, f.flags);
    put32(bytes, 12, f.height);
    put32(bytes, 16, f.width);
    put32(bytes, 24, f.depth);
    put32(bytes, 28, f.mipCount);
    put32(bytes, 76, 32);
    put32(bytes, 80, f.pixelFlags);
    put32(bytes, 84, f.fourCC);
    put32(bytes, 88, f.bitCount);
    for (int i = 0; i < 4; ++i) put32(bytes, 92 + 4 * i, f.masks[i]);
    put32(bytes, 108, 0x1000);
    put32(bytes, 112, f.caps2);
    if (f.dx10) {
        put32(bytes, 128, f.dxgiFormat);
        put32(bytes, 132, f.resourceDimension);
        put32(bytes, 136, f.miscFlags);
        put32(bytes, 140, f.arraySize);
    }
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

void appendLowMipRecord(std::vector<uint8_t>& file, const LowMipFields& r) {
    append32(file, r.magic);
    append32(file, r.version);
    append32(file, r.width);
    append32(file, r.height);
    append32(file, r.dxgiFormat);
    append32(file, uint32_t(r.sizes.size()));
    append32(file, uint32_t(r.path.size()));
    // The record header holds one count for both lists, so pitches needs as many elements as
    // sizes.
    for (uint32_t size : r.sizes) append32(file, size);
    for (uint32_t pitch : r.pitches) append32(file, pitch);
    file.insert(file.end(), r.path.begin(), r.path.end());
    for (size_t i = 0; i < r.sizes.size(); ++i) {
        // Each mip starts at a multiple of 512 counted from the start of the whole file, not of
        // the record: 513 moves up to 1024, 512 stays. Records must therefore be appended to the
        // final file in order.
        file.resize((file.size() + 511) / 512 * 512);
        std::vector<uint8_t> mip = i < r.mips.size() ? r.mips[i] : std::vector<uint8_t>();
        // The declared size wins: a short or absent mip is filled with zeros, a longer one is cut.
        mip.resize(r.sizes[i]);
        file.insert(file.end(), mip.begin(), mip.end());
    }
}

LowMipFields rgbaLowMip(const std::string& path, uint32_t width, uint32_t height, uint32_t mipCount, uint8_t seed) {
    LowMipFields record;
    record.width = width;
    record.height = height;
    record.dxgiFormat = 28; // R8G8B8A8_UNORM
    record.path = path;
    for (uint32_t i = 0; i < mipCount; ++i) {
        // Halving stops at one texel: 8 × 2 goes on as 4 × 1, then 2 × 1.
        const uint32_t w = std::max(1u, width >> i);
        const uint32_t h = std::max(1u, height >> i);
        // Rows are padded to a multiple of 256 bytes: 8 texels take 32 bytes but a pitch of 256,
        // so an 8 × 4 mip fills 1024 bytes.
        const uint32_t pitch = (w * 4 + 255) / 256 * 256;
        std::vector<uint8_t> mip(size_t(pitch) * h, 0);
        const std::vector<uint8_t> texels = patternRGBA(w, h, uint8_t(seed + i));
        for (uint32_t y = 0; y < h; ++y)
            std::copy_n(texels.begin() + size_t(y) * w * 4, w * 4, mip.begin() + size_t(y) * pitch);
        // The size is read before the move below empties mip.
        record.sizes.push_back(uint32_t(mip.size()));
        record.pitches.push_back(pitch);
        record.mips.push_back(std::move(mip));
    }
    return record;
}

std::vector<uint8_t> writePNG(uint32_t width, uint32_t height, std::span<const uint8_t> rgba) {
    std::vector<uint8_t> file;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
        },
        &file, int(width), int(height), 4, rgba.data(), int(width * 4));
    return file;
}

std::vector<uint8_t> compressBC1(uint32_t blocksAcross, uint32_t blocksDown, uint8_t seed) {
    std::vector<uint8_t> blocks;
    for (uint32_t b = 0; b < blocksAcross * blocksDown; ++b) {
        // Each block gets its own tile, and the seed wraps at 256. The image is a row of separate
        // tiles, not one pattern cut into blocks.
        const std::vector<uint8_t> tile = patternRGBA(4, 4, uint8_t(seed + b * 11));
        uint8_t block[8];
        // With alpha off, stb_dxt writes just the 8-byte colour block that BC1 uses.
        stb_compress_dxt_block(block, tile.data(), 0, STB_DXT_NORMAL);
        blocks.insert(blocks.end(), block, block + 8);
    }
    return blocks;
}

std::vector<uint8_t> patternRGBA(uint32_t width, uint32_t height, uint8_t seed) {
    std::vector<uint8_t> texels(size_t(width) * height * 4);
    // i * 7 alone would repeat every 256 bytes, making all rows of a 64-texel image equal. The
    // second term shifts each run: with seed 0, byte 0 is 0 and byte 256 is 13.
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = uint8_t(i * 7 + (i >> 8) * 13 + seed);
    return texels;
}

std::vector<uint8_t> patternBytes(size_t count, uint8_t seed) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = uint8_t(i * 31 + seed);
    return bytes;
}

} // namespace texture_test
