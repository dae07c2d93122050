// The header of a DDS file, as the published format lays it out, read into what the
// replacement loader needs: the DXGI format, the kind and size of the texture, the mips.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace RO64 {

enum class DDSTextureType : uint32_t {
    OneDimensional = 0,
    TwoDimensional = 1,
    Volume = 2,
    CubeMap = 3,
};

constexpr uint32_t DDSHeaderSize = 128;
constexpr uint32_t DDSExtendedHeaderSize = 148; // with the DX10 extension

struct DDSDescriptor {
    uint32_t format = 0; // DXGI number; 0 when the pixel format is not recognised
    DDSTextureType type = DDSTextureType::TwoDimensional;
    // As the header gives them, 0 read as 1.
    uint32_t width = 1;
    uint32_t height = 1;
    uint32_t depth = 1;
    uint32_t mipCount = 1;
    uint32_t arraySize = 1;
    uint32_t bitsPerBlock = 0; // per pixel, or per block of the block-compressed formats
    uint32_t blockWidth = 1;
    uint32_t blockHeight = 1;
    uint32_t headerSize = DDSHeaderSize;
};

// Nothing when the bytes do not start with "DDS ", end inside the header (or its DX10
// extension), or describe a cube map without all six faces. Reads no byte past the span.
std::optional<DDSDescriptor> decodeDDSHeader(std::span<const uint8_t> bytes);

} // namespace RO64
