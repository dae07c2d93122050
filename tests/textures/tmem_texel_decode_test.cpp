// The CPU decoder of TMEM texels: formats, palettes, the odd-row swap and the wraps.
#include "ro64/textures/tmem_texel_decode.h"

#include <gtest/gtest.h>

#include <array>

#include "tests/textures/param_name.h"

using namespace RO64;

namespace {

struct RGBA {
    uint32_t r, g, b, a;
    bool operator==(const RGBA&) const = default;
};

std::ostream& operator<<(std::ostream& out, const RGBA& c) {
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

RGBA unpack(uint32_t p) { return {p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF, p >> 24}; }

LoadTile makeTile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem = 0, uint8_t palette = 0) {
    LoadTile tile;
    tile.fmt = fmt;
    tile.siz = siz;
    tile.line = line;
    tile.tmem = tmem;
    tile.palette = palette;
    return tile;
}

struct Case {
    const char* name;
    LoadTile tile;
    int32_t tlut;
    std::vector<std::pair<uint32_t, uint8_t>> bytes; // TMEM offset, value
    uint32_t x, y;
    RGBA expected;
};

class TMEMTexelDecode : public testing::TestWithParam<Case> {};

TEST_P(TMEMTexelDecode, GivesTheTexel) {
    const Case& c = GetParam();
    std::array<uint8_t, TMEMBytes> tmem{};
    for (const auto& [offset, value] : c.bytes) tmem[offset] = value;
    std::vector<uint32_t> pixels;
    decodeTMEMToRGBA32(tmem, c.tile, c.x + 1, c.y + 1, c.tlut, pixels);
    ASSERT_EQ(pixels.size(), size_t(c.x + 1) * (c.y + 1));
    EXPECT_EQ(unpack(pixels[c.y * (c.x + 1) + c.x]), c.expected);
}

const Case cases[] = {
    {"IA4Full", makeTile(3, 0, 1), TLUTNone, {{0, 0xF0}}, 0, 0, {255, 255, 255, 255}},
    {"IA4LowNibble", makeTile(3, 0, 1), TLUTNone, {{0, 0x02}}, 1, 0, {36, 36, 36, 0}},
    {"I4", makeTile(4, 0, 1), TLUTNone, {{0, 0x80}}, 0, 0, {0x88, 0x88, 0x88, 0x88}},
    {"CI4WithoutTLUT", makeTile(2, 0, 1, 0, 3), TLUTNone, {{0, 0x05}}, 1, 0, {53, 53, 53, 53}},
    {"I8", makeTile(4, 1, 1), TLUTNone, {{2, 0x7B}}, 2, 0, {0x7B, 0x7B, 0x7B, 0x7B}},
    {"CI8WithoutTLUTIsItsIndex", makeTile(2, 1, 1), TLUTNone, {{1, 0x42}}, 1, 0, {0x42, 0x42, 0x42, 0x42}},
    {"IA8", makeTile(3, 1, 1), TLUTNone, {{0, 0xA3}}, 0, 0, {170, 170, 170, 51}},
    {"RGBA16Red", makeTile(0, 2, 1), TLUTNone, {{0, 0xF8}, {1, 0x01}}, 0, 0, {255, 0, 0, 255}},
    {"RGBA16GreenClear", makeTile(0, 2, 1), TLUTNone, {{2, 0x07}, {3, 0xC0}}, 1, 0, {0, 255, 0, 0}},
    {"IA16", makeTile(3, 2, 1), TLUTNone, {{0, 0x40}, {1, 0x80}}, 0, 0, {0x40, 0x40, 0x40, 0x80}},
    {"I16", makeTile(4, 2, 1), TLUTNone, {{0, 0x12}, {1, 0x34}}, 0, 0, {0x12, 0x34, 0x12, 0x34}},
    // 32-bit RGBA: red and green in the lower half, blue and alpha in the upper one.
    {"RGBA32Split", makeTile(0, 3, 2, 4), TLUTNone,
     {{32 + 4, 0x11}, {32 + 5, 0x22}, {0x800 + 32 + 4, 0x33}, {0x800 + 32 + 5, 0x44}}, 2, 0,
     {0x11, 0x22, 0x33, 0x44}},
    {"I32EvenTexel", makeTile(4, 3, 2), TLUTNone, {{2, 0x55}, {3, 0x66}}, 0, 0, {0x55, 0x66, 0x55, 0x66}},
    {"YUVIsBlack", makeTile(1, 2, 1), TLUTNone, {{0, 0xFF}, {1, 0xFF}}, 0, 0, {0, 0, 0, 255}},
    // Odd rows swap the 32-bit halves of each word: texel (0, 1) of an RGBA16 tile with a
    // one-word line comes from byte 12, not 8.
    {"OddRowSwap", makeTile(0, 2, 1), TLUTNone, {{8, 0xF8}, {9, 0x01}, {12, 0x07}, {13, 0xC1}}, 0, 1,
     {0, 255, 0, 255}},
    {"LineZeroOddRow", makeTile(4, 1, 0), TLUTNone, {{4, 0x99}}, 0, 1, {0x99, 0x99, 0x99, 0x99}},
    // Offsets wrap inside TMEM: a tile that starts at its last word finds row 2 at byte 8.
    {"WrapAt4KiB", makeTile(4, 1, 1, 511), TLUTNone, {{8, 0x77}}, 0, 2, {0x77, 0x77, 0x77, 0x77}},
    {"SplitWrapsAt2KiB", makeTile(0, 3, 1, 255), TLUTNone, {{8, 0x10}, {9, 0x20}, {0x808, 0x30}, {0x809, 0x40}}, 0, 2,
     {0x10, 0x20, 0x30, 0x40}},
    // Palettes: entries 8 bytes apart in the upper half, read without the swap.
    {"CI4RGBA16Palette", makeTile(2, 0, 1, 0, 3), TLUTRGBA16,
     {{0, 0x50}, {8 * ((3 + 16) * 16 + 5), 0x07}, {8 * ((3 + 16) * 16 + 5) + 1, 0xC1}}, 0, 0, {0, 255, 0, 255}},
    {"CI8IA16Palette", makeTile(2, 1, 1), TLUTIA16, {{0, 0x02}, {8 * 258, 0x80}, {8 * 258 + 1, 0x40}}, 0, 0,
     {0x80, 0x80, 0x80, 0x40}},
    {"TLUTWrapsAt2KiB", makeTile(2, 1, 1, 255), TLUTIA16, {{8, 0x01}, {8 * 257, 0xFF}, {8 * 257 + 1, 0xFF}}, 0, 2,
     {255, 255, 255, 255}},
    {"UnknownTLUTIsBlack", makeTile(2, 1, 1), 0x4000, {{0, 0x01}}, 0, 0, {0, 0, 0, 255}},
};

INSTANTIATE_TEST_SUITE_P(Cases, TMEMTexelDecode, testing::ValuesIn(cases), texture_test::ParamName());

TEST(TMEMTexelDecodeImage, ResizesAndFillsRowMajor) {
    std::array<uint8_t, TMEMBytes> tmem{};
    for (uint32_t i = 0; i < 16; ++i) tmem[i] = uint8_t(i * 16);
    std::vector<uint32_t> pixels(100, 0xDEADBEEF);
    decodeTMEMToRGBA32(tmem, makeTile(4, 1, 1), 8, 2, TLUTNone, pixels);
    ASSERT_EQ(pixels.size(), 16u);
    // Row 1 reads its word with the halves exchanged.
    const uint32_t expected[16] = {0, 16, 32, 48, 64, 80, 96, 112, 192, 208, 224, 240, 128, 144, 160, 176};
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(pixels[i], expected[i] * 0x01010101u) << i;

    decodeTMEMToRGBA32(tmem, makeTile(4, 1, 1), 8, 0, TLUTNone, pixels);
    EXPECT_TRUE(pixels.empty());
}

} // namespace
