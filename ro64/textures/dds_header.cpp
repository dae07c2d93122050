/*
 * Turns the header of a DDS file into a descriptor of its texture: type, size, mip count, format
 * and block layout. The format comes from one of two places: the extended header when the
 * four-character code is DX10, otherwise the legacy pixel format, which is matched by code or by
 * bit count and channel masks. Both ways end in a DXGI format number, from which the block layout
 * is then looked up. Lengths are checked before the fields they cover are read.
 */
#include "ro64/textures/dds_header.h"

#include <algorithm>

#include "ro64/textures/dxgi_formats.h"
#include "ro64/textures/little_endian_fields.h"

namespace RO64 {

namespace {

// Puts the first character in the lowest byte, so the result equals what readU32 reads from the
// file: "DDS " becomes 0x20534444. The array of five admits only four-character literals with
// their terminator, and the casts through uint8_t prevent sign extension.
constexpr uint32_t fourCC(const char (&text)[5]) {
    return uint32_t(uint8_t(text[0])) | uint32_t(uint8_t(text[1])) << 8 | uint32_t(uint8_t(text[2])) << 16 |
           uint32_t(uint8_t(text[3])) << 24;
}

// Header offsets of the published layout.
constexpr size_t FlagsOffset = 8;
// Like the other offsets, this counts from the start of the file, so it includes the four bytes of
// the magic.
constexpr size_t HeightOffset = 12;
constexpr size_t WidthOffset = 16;
constexpr size_t DepthOffset = 24;
constexpr size_t MipCountOffset = 28;
constexpr size_t PixelFlagsOffset = 80;
constexpr size_t FourCCOffset = 84;
constexpr size_t BitCountOffset = 88;
constexpr size_t MasksOffset = 92; // red, green, blue, alpha
constexpr size_t Caps2Offset = 112;
// This and the next three fields lie in the extended header and may be read only once its size has
// been checked.
constexpr size_t DXGIFormatOffset = 128;
constexpr size_t ResourceDimensionOffset = 132;
constexpr size_t MiscFlagsOffset = 136;
constexpr size_t ArraySizeOffset = 140;

constexpr uint32_t HeaderFlagDepth = 0x800000;
constexpr uint32_t PixelAlphaOnly = 0x2;
constexpr uint32_t PixelFourCC = 0x4;
constexpr uint32_t PixelRGB = 0x40;
constexpr uint32_t PixelLuminance = 0x20000;
constexpr uint32_t PixelBumpDuDv = 0x80000;
constexpr uint32_t Caps2CubeMap = 0x200;
// The cube map bit 0x200 together with the six face bits 0x400 to 0x8000.
constexpr uint32_t Caps2AllFaces = 0xFE00;
constexpr uint32_t Caps2Volume = 0x200000;
constexpr uint32_t MiscTextureCube = 0x4;

struct Masks {
    uint32_t r, g, b, a;
    bool operator==(const Masks&) const = default;
};

// Codes are either four characters or a small number stored in the same field. DXT2 and DXT4
// differ from DXT3 and DXT5 only in premultiplied alpha, which the result does not record.
DXGIFormat formatFromFourCC(uint32_t code) {
    struct Code {
        uint32_t code;
        DXGIFormat format;
    };
    static constexpr Code codes[] = {
        {fourCC("DXT1"), DXGIFormat::BC1_UNORM},        {fourCC("DXT2"), DXGIFormat::BC2_UNORM},
        {fourCC("DXT3"), DXGIFormat::BC2_UNORM},        {fourCC("DXT4"), DXGIFormat::BC3_UNORM},
        {fourCC("DXT5"), DXGIFormat::BC3_UNORM},        {fourCC("ATI1"), DXGIFormat::BC4_UNORM},
        {fourCC("BC4U"), DXGIFormat::BC4_UNORM},        {fourCC("BC4S"), DXGIFormat::BC4_SNORM},
        {fourCC("ATI2"), DXGIFormat::BC5_UNORM},        {fourCC("BC5U"), DXGIFormat::BC5_UNORM},
        {fourCC("BC5S"), DXGIFormat::BC5_SNORM},        {fourCC("RGBG"), DXGIFormat::R8G8_B8G8_UNORM},
        {fourCC("GRGB"), DXGIFormat::G8R8_G8B8_UNORM}, {fourCC("YUY2"), DXGIFormat::YUY2},
        // The legacy numeric codes.
        {23, DXGIFormat::B5G6R5_UNORM},        {25, DXGIFormat::B5G5R5A1_UNORM},
        {26, DXGIFormat::B4G4R4A4_UNORM},      {28, DXGIFormat::R8_UNORM},
        {31, DXGIFormat::R10G10B10A2_UNORM},   {36, DXGIFormat::R16G16B16A16_UNORM},
        {110, DXGIFormat::R16G16B16A16_SNORM}, {111, DXGIFormat::R16_FLOAT},
        {112, DXGIFormat::R16G16_FLOAT},       {113, DXGIFormat::R16G16B16A16_FLOAT},
        {114, DXGIFormat::R32_FLOAT},          {115, DXGIFormat::R32G32_FLOAT},
        {116, DXGIFormat::R32G32B32A32_FLOAT},
    };
    for (const Code& c : codes) {
        if (c.code == code) return c.format;
    }
    return DXGIFormat::UNKNOWN;
}

// A row matches only when the bit count and all four masks are equal.
struct MaskedFormat {
    uint32_t bits;
    Masks masks;
    DXGIFormat format;
};

// The alpha mask separates otherwise equal rows: 32-bit BGR with alpha 0xFF000000 is B8G8R8A8,
// with alpha 0 it is B8G8R8X8. A combination without a row, such as 0x7C00, 0x3E0, 0x1F with no
// alpha, gives UNKNOWN.
constexpr MaskedFormat rgbFormats[] = {
    {16, {0x7C00, 0x3E0, 0x1F, 0x8000}, DXGIFormat::B5G5R5A1_UNORM},
    {16, {0xF800, 0x7E0, 0x1F, 0}, DXGIFormat::B5G6R5_UNORM},
    {16, {0xF00, 0xF0, 0xF, 0xF000}, DXGIFormat::B4G4R4A4_UNORM},
    {32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, DXGIFormat::R8G8B8A8_UNORM},
    {32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, DXGIFormat::B8G8R8A8_UNORM},
    {32, {0xFF0000, 0xFF00, 0xFF, 0}, DXGIFormat::B8G8R8X8_UNORM},
    {32, {0x3FF00000, 0xFFC00, 0x3FF, 0xC0000000}, DXGIFormat::R10G10B10A2_UNORM},
    {32, {0xFFFF, 0xFFFF0000, 0, 0}, DXGIFormat::R16G16_UNORM},
    {32, {0xFFFFFFFF, 0, 0, 0}, DXGIFormat::R32_FLOAT},
};

// Luminance with alpha is accepted with a bit count of 8 as well as 16. The alpha mask 0xFF00
// keeps the first form apart from plain 8-bit luminance.
constexpr MaskedFormat luminanceFormats[] = {
    {8, {0xFF, 0, 0, 0}, DXGIFormat::R8_UNORM},
    {16, {0xFFFF, 0, 0, 0}, DXGIFormat::R16_UNORM},
    {8, {0xFF, 0, 0, 0xFF00}, DXGIFormat::R8G8_UNORM},
    {16, {0xFF, 0, 0, 0xFF00}, DXGIFormat::R8G8_UNORM},
};

constexpr MaskedFormat bumpFormats[] = {
    {32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, DXGIFormat::R8G8B8A8_SNORM},
    {32, {0xFFFF, 0xFFFF0000, 0, 0}, DXGIFormat::R16G16_SNORM},
    {16, {0xFF, 0xFF00, 0, 0}, DXGIFormat::R8G8_SNORM},
};

DXGIFormat findMasked(std::span<const MaskedFormat> formats, uint32_t bits, const Masks& masks) {
    for (const MaskedFormat& f : formats) {
        if (f.bits == bits && f.masks == masks) return f.format;
    }
    return DXGIFormat::UNKNOWN;
}

// The flags are tested in a fixed order and the first one set decides. A four-character code
// therefore wins over any masks, and a failed lookup does not fall through to the next kind.
DXGIFormat legacyFormat(std::span<const uint8_t> bytes) {
    const uint32_t flags = readU32(bytes, PixelFlagsOffset);
    const uint32_t bits = readU32(bytes, BitCountOffset);
    const Masks masks{readU32(bytes, MasksOffset), readU32(bytes, MasksOffset + 4), readU32(bytes, MasksOffset + 8),
                      readU32(bytes, MasksOffset + 12)};
    if ((flags & PixelFourCC) != 0) {
        return formatFromFourCC(readU32(bytes, FourCCOffset));
    }
    if ((flags & PixelRGB) != 0) {
        // 24-bit BGR has no alpha to match.
        if (bits == 24 && masks.r == 0xFF0000 && masks.g == 0xFF00 && masks.b == 0xFF) {
            return DXGIFormat::B8G8R8X8_UNORM;
        }
        return findMasked(rgbFormats, bits, masks);
    }
    if ((flags & PixelLuminance) != 0) {
        return findMasked(luminanceFormats, bits, masks);
    }
    if ((flags & PixelAlphaOnly) != 0) {
        return bits == 8 ? DXGIFormat::A8_UNORM : DXGIFormat::UNKNOWN;
    }
    if ((flags & PixelBumpDuDv) != 0) {
        return findMasked(bumpFormats, bits, masks);
    }
    return DXGIFormat::UNKNOWN;
}

} // namespace

// Gives nothing for a short file, a wrong magic or a legacy cube map with missing faces. An
// unrecognized legacy pixel format is not a failure: the descriptor then carries
// DXGIFormat::UNKNOWN, which callers have to check for.
std::optional<DDSDescriptor> decodeDDSHeader(std::span<const uint8_t> bytes) {
    if (bytes.size() < DDSHeaderSize || readU32(bytes, 0) != fourCC("DDS ")) {
        return std::nullopt;
    }
    // The code field counts only when the pixel flags say that it is in use.
    const bool dx10 =
        (readU32(bytes, PixelFlagsOffset) & PixelFourCC) != 0 && readU32(bytes, FourCCOffset) == fourCC("DX10");
    if (dx10 && bytes.size() < DDSExtendedHeaderSize) {
        return std::nullopt;
    }

    DDSDescriptor d;
    // Zero in a size or mip field is read as one, so a header with a mip count of 0 describes a
    // single level.
    const auto atLeastOne = [](uint32_t value) { return std::max<uint32_t>(value, 1); };
    d.width = atLeastOne(readU32(bytes, WidthOffset));
    d.height = atLeastOne(readU32(bytes, HeightOffset));
    d.depth = atLeastOne(readU32(bytes, DepthOffset));
    d.mipCount = atLeastOne(readU32(bytes, MipCountOffset));

    if (dx10) {
        d.format = readU32(bytes, DXGIFormatOffset);
        d.arraySize = readU32(bytes, ArraySizeOffset);
        // The cases 2, 3 and 4 are one-, two- and three-dimensional textures. Only a volume keeps
        // the header's depth among them, and only a two-dimensional texture can be a cube map.
        switch (readU32(bytes, ResourceDimensionOffset)) {
        case 2:
            d.type = DDSTextureType::OneDimensional;
            d.depth = 1;
            break;
        case 3:
            d.depth = 1;
            if ((readU32(bytes, MiscFlagsOffset) & MiscTextureCube) != 0) d.type = DDSTextureType::CubeMap;
            break;
        case 4:
            d.type = DDSTextureType::Volume;
            d.arraySize = 1;
            break;
        default:
            break;
        }
        d.headerSize = DDSExtendedHeaderSize;
    } else {
        d.format = uint32_t(legacyFormat(bytes));
        const uint32_t caps2 = readU32(bytes, Caps2Offset);
        // Either mark is enough for a volume, and it is tested before the cube map bit, so a
        // header with both is a volume.
        if ((readU32(bytes, FlagsOffset) & HeaderFlagDepth) != 0 || (caps2 & Caps2Volume) != 0) {
            d.type = DDSTextureType::Volume;
            d.arraySize = 1;
        } else if ((caps2 & Caps2CubeMap) != 0) {
            // The descriptor has no way here to say which faces are present, so a legacy cube map
            // must have all six.
            if ((caps2 & Caps2AllFaces) != Caps2AllFaces) return std::nullopt;
            d.type = DDSTextureType::CubeMap;
            d.depth = 1;
        }
    }

    // Done last because both branches above set the format that these lookups need.
    const BlockDimensions block = dxgiFormatBlockDimensions(d.format);
    d.bitsPerBlock = dxgiFormatBitsPerBlock(d.format);
    d.blockWidth = block.width;
    d.blockHeight = block.height;
    return d;
}

} // namespace RO64
