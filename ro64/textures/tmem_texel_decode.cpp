#include "ro64/textures/tmem_texel_decode.h"

#include <algorithm>
#include <cmath>

namespace RO64 {

namespace {

constexpr uint32_t WholeMask = TMEMBytes - 1;
constexpr uint32_t HalfMask = TMEMHalfBytes - 1;

float4 grey(uint32_t value) {
    const float v = float(value) / 255.0f;
    return {v, v, v, v};
}

float4 bytes4(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, float(a) / 255.0f};
}

constexpr float4 OpaqueBlack = {0.0f, 0.0f, 0.0f, 1.0f};

// Reads TMEM for one texel row. Odd rows were loaded with the two 32-bit halves of each
// 64-bit word exchanged, so their offsets are swapped back within the row.
struct RowReader {
    TMEMImage tmem;
    uint64_t tmemAddress;
    uint64_t lineBytes;
    bool oddRow;

    uint64_t swapped(uint64_t q) const {
        if (!oddRow) return q;
        // Without a stride the whole offset is the offset within the row.
        const uint64_t r = lineBytes == 0 ? q : q % lineBytes;
        return q - r + (((r ^ 4) & ~uint64_t(3)) + (q & 3));
    }
    uint8_t byte(uint64_t q, uint32_t mask) const { return tmem[(swapped(q) + tmemAddress) & mask]; }
    // The second pair of bytes of a 32-bit RGBA texel lies at the same offset in the upper half.
    uint8_t upperByte(uint64_t q) const { return tmem[((swapped(q) + tmemAddress) & HalfMask) | TMEMHalfBytes]; }
};

float4 paletteTexel(TMEMImage tmem, uint32_t index, int32_t tlut) {
    // Palette entries are 8 bytes apart and were loaded without the odd-row swap.
    const uint32_t e = uint32_t(tmem[(8 * index) & WholeMask]) << 8 | tmem[(8 * index + 1) & WholeMask];
    if (tlut == TLUTRGBA16) return texelFromRGBA5551(uint16_t(e));
    if (tlut == TLUTIA16) return bytes4(e >> 8, e >> 8, e >> 8, e & 0xFF);
    return OpaqueBlack;
}

} // namespace

float4 texelFromRGBA5551(uint16_t value) {
    const auto expand = [](uint32_t c5) { return float((c5 << 3) | (c5 >> 2)) / 255.0f; };
    return {expand((value >> 11) & 31), expand((value >> 6) & 31), expand((value >> 1) & 31),
            (value & 1) != 0 ? 1.0f : 0.0f};
}

float4 sampleTMEMTexel(uint32_t x, uint32_t y, uint8_t siz, uint8_t fmt, uint32_t tmemAddress, uint32_t lineBytes,
                       int32_t tlut, uint8_t palette, TMEMImage tmem) {
    // 32-bit RGBA keeps red and green in the lower half and blue and alpha in the upper one,
    // so it is addressed as 16-bit texels.
    const bool split = fmt == 0 && siz == 3;
    const uint32_t addressSize = split ? 2 : siz;
    const uint32_t mask = (split || tlut != TLUTNone) ? HalfMask : WholeMask;
    if (addressSize > 3) return OpaqueBlack;

    const RowReader row{tmem, tmemAddress, lineBytes, (y & 1) != 0};
    const uint64_t o = uint64_t(y) * lineBytes + ((uint64_t(x) << addressSize) >> 1);
    const uint32_t b0 = row.byte(o, mask);
    const uint32_t b1 = row.byte(o + 1, mask);
    const uint32_t n = (x & 1) == 0 ? b0 >> 4 : b0 & 0xF;

    if (tlut != TLUTNone) {
        const uint32_t index = siz >= 1 ? b0 + 256 : (uint32_t(palette) + 16) * 16 + n;
        return paletteTexel(tmem, index, tlut);
    }

    switch (siz) {
    case 0:
        if (fmt == 0 || fmt == 4) return grey(n * 17);
        if (fmt == 2) return grey(uint32_t(palette) * 16 + n);
        if (fmt == 3) {
            const uint32_t i = (n >> 1) & 7;
            const float v = float(i << 5 | i << 2 | i >> 1) / 255.0f;
            return {v, v, v, (n & 1) != 0 ? 1.0f : 0.0f};
        }
        break;
    case 1:
        if (fmt == 0 || fmt == 2 || fmt == 4) return grey(b0);
        if (fmt == 3) return bytes4((b0 >> 4) * 17, (b0 >> 4) * 17, (b0 >> 4) * 17, (b0 & 0xF) * 17);
        break;
    case 2:
        if (fmt == 0) return texelFromRGBA5551(uint16_t(b0 << 8 | b1));
        if (fmt == 2 || fmt == 4) return bytes4(b0, b1, b0, b1);
        if (fmt == 3) return bytes4(b0, b0, b0, b1);
        break;
    case 3:
        if (fmt == 0) return bytes4(b0, b1, row.upperByte(o), row.upperByte(o + 1));
        if (fmt == 2 || fmt == 3 || fmt == 4) {
            if ((x & 1) != 0) return bytes4(b0, b1, b0, b1);
            const uint32_t b2 = row.byte(o + 2, mask);
            const uint32_t b3 = row.byte(o + 3, mask);
            return bytes4(b2, b3, b2, b3);
        }
        break;
    default:
        break;
    }
    return OpaqueBlack;
}

void decodeTMEMToRGBA32(TMEMImage tmem, const LoadTile& tile, uint32_t width, uint32_t height, int32_t tlut,
                        std::vector<uint32_t>& pixels) {
    pixels.resize(size_t(width) * height);
    const auto toByte = [](float c) { return uint32_t(std::lround(std::clamp(c, 0.0f, 1.0f) * 255.0f)); };
    const uint32_t tmemAddress = uint32_t(tile.tmem) * 8;
    const uint32_t lineBytes = uint32_t(tile.line) * 8;
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const float4 t =
                sampleTMEMTexel(x, y, tile.siz, tile.fmt, tmemAddress, lineBytes, tlut, tile.palette, tmem);
            pixels[size_t(y) * width + x] = toByte(t.x) | toByte(t.y) << 8 | toByte(t.z) << 16 | toByte(t.w) << 24;
        }
    }
}

} // namespace RO64
