// Replacement image files made by the tests: DDS files with any header, low-mip cache
// records, PNG files written by stb_image_write and BC1 blocks compressed by stb_dxt.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace texture_test {

// The header fields of a DDS file, as the published layout stores them.
struct DDSFields {
    uint32_t flags = 0x1007;
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 0;
    uint32_t mipCount = 1;
    uint32_t pixelFlags = 0;
    uint32_t fourCC = 0;
    uint32_t bitCount = 0;
    uint32_t masks[4] = {0, 0, 0, 0}; // red, green, blue, alpha
    uint32_t caps2 = 0;
    bool dx10 = false;
    uint32_t dxgiFormat = 0;
    uint32_t resourceDimension = 3;
    uint32_t miscFlags = 0;
    uint32_t arraySize = 1;
};

uint32_t fourCC(const char (&text)[5]);
DDSFields legacyFourCC(const char (&text)[5], uint32_t width, uint32_t height, uint32_t mipCount);
DDSFields dx10Format(uint32_t dxgiFormat, uint32_t width, uint32_t height, uint32_t mipCount);
// The header (with its extension when dx10 is set) followed by data.
std::vector<uint8_t> writeDDS(const DDSFields& fields, std::span<const uint8_t> data);

// One record of a low-mip cache: sizes and pitches as given, mips padded to 512 bytes from
// the file's start.
struct LowMipFields {
    uint32_t magic = 0x434D4F4C;
    uint32_t version = 3;
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t dxgiFormat = 0;
    std::string path;
    std::vector<uint32_t> sizes;
    std::vector<uint32_t> pitches;
    std::vector<std::vector<uint8_t>> mips; // written at the sizes given, zero-filled or cut
};
void appendLowMipRecord(std::vector<uint8_t>& file, const LowMipFields& record);
// A record of 8-bit RGBA mips at a 256-byte pitch, each texel's bytes from seed and its place.
LowMipFields rgbaLowMip(const std::string& path, uint32_t width, uint32_t height, uint32_t mipCount, uint8_t seed);

std::vector<uint8_t> writePNG(uint32_t width, uint32_t height, std::span<const uint8_t> rgba);
// BC1 blocks compressed by stb_dxt, each from a 4 × 4 tile of texels that differ by block.
std::vector<uint8_t> compressBC1(uint32_t blocksAcross, uint32_t blocksDown, uint8_t seed);
// width × height RGBA texels whose bytes differ from texel to texel.
std::vector<uint8_t> patternRGBA(uint32_t width, uint32_t height, uint8_t seed = 0);
// Bytes that are no image, in a pattern.
std::vector<uint8_t> patternBytes(size_t count, uint8_t seed);

} // namespace texture_test
