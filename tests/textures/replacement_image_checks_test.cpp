// Replacement image files read without a GPU: DDS headers, the staging layout of their mips,
// the DXGI table, and malformed DDS, PNG and low-mip files, all refused before any device
// call (the loaders get no device here).
#include <gtest/gtest.h>

#include "ro64/textures/dds_texture_loader.h"
#include "ro64/textures/dxgi_formats.h"
#include "ro64/textures/low_mip_cache.h"
#include "ro64/textures/replacement_image_loader.h"
#include "tests/textures/param_name.h"
#include "tests/textures/test_images.h"

using namespace RO64;
using namespace texture_test;

namespace {

// Builds the header of an uncompressed 4 × 4 image whose channels are described by bit masks. Only
// the size, flags, bit count and masks are set; the other fields keep their DDSFields defaults, so
// a row that needs mips or caps has to change them afterwards.
DDSFields masked(uint32_t pixelFlags, uint32_t bits, uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
    DDSFields fields;
    fields.width = 4;
    fields.height = 4;
    fields.pixelFlags = pixelFlags;
    fields.bitCount = bits;
    fields.masks[0] = r;
    fields.masks[1] = g;
    fields.masks[2] = b;
    fields.masks[3] = a;
    return fields;
}

// One header and what decodeDDSHeader must make of it. A legacy header takes 128 bytes, 4 of
// signature and 124 of fields; the DX10 extension adds 20, which gives the 148 of the DX10 rows.
struct HeaderCase {
    const char* name;
    DDSFields fields;
    // The DXGI number. It is 0 where the header can be read but its pixel format has no DXGI
    // counterpart in the table.
    uint32_t format;
    DDSTextureType type;
    uint32_t headerSize;
};

class DDSHeaderFormats : public testing::TestWithParam<HeaderCase> {};

// The file has no pixel data at all, so decoding may depend only on the header. Cube maps, volumes
// and unknown formats decode here too; it is the loader that refuses them, as the malformed images
// show.
TEST_P(DDSHeaderFormats, ReadAsThePublishedLayoutSays) {
    const HeaderCase& c = GetParam();
    const std::vector<uint8_t> file = writeDDS(c.fields, {});
    const std::optional<DDSDescriptor> d = decodeDDSHeader(file);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->format, c.format);
    EXPECT_EQ(d->type, c.type);
    EXPECT_EQ(d->headerSize, c.headerSize);
}

// Starts from a DXT1 header so that the pixel flags already say a FourCC is present, then
// overwrites the code. This is for codes that are plain numbers, such as 113, and not four
// letters.
DDSFields withFourCC(uint32_t code) {
    DDSFields fields = legacyFourCC("DXT1", 4, 4, 1);
    fields.fourCC = code;
    return fields;
}

// Takes and returns the fields by value, so builder calls can be nested inside a table row.
DDSFields withCaps2(DDSFields fields, uint32_t caps2) {
    fields.caps2 = caps2;
    return fields;
}

// Sets the two DX10 extension fields that decide the texture type. Dimension 2 is read as
// one-dimensional, 3 as two-dimensional and 4 as a volume; a cube map is dimension 3 with 0x4 in
// the misc flags.
DDSFields withDimension(DDSFields fields, uint32_t dimension, uint32_t misc = 0) {
    fields.resourceDimension = dimension;
    fields.miscFlags = misc;
    return fields;
}

// The mask rows depend on the flags as well as the masks. BGR24 has flags 0x40, without the alpha
// bit 0x1, so its alpha mask 0x1234 must be ignored and the result is still 88. RGBAMasks and
// BGRAMasks differ only in which ends red and blue occupy, which is enough to turn 28 into 87.
const HeaderCase headerCases[] = {
    {"DXT1", legacyFourCC("DXT1", 8, 8, 1), 71, DDSTextureType::TwoDimensional, 128},
    {"DXT3", legacyFourCC("DXT3", 8, 8, 1), 74, DDSTextureType::TwoDimensional, 128},
    {"DXT5", legacyFourCC("DXT5", 8, 8, 1), 77, DDSTextureType::TwoDimensional, 128},
    {"ATI2", legacyFourCC("ATI2", 8, 8, 1), 83, DDSTextureType::TwoDimensional, 128},
    {"LegacyCode113", withFourCC(113), 10, DDSTextureType::TwoDimensional, 128},
    {"OtherFourCC", legacyFourCC("ABCD", 8, 8, 1), 0, DDSTextureType::TwoDimensional, 128},
    {"RGBAMasks", masked(0x41, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000), 28, DDSTextureType::TwoDimensional, 128},
    {"BGRAMasks", masked(0x41, 32, 0xFF0000, 0xFF00, 0xFF, 0xFF000000), 87, DDSTextureType::TwoDimensional, 128},
    {"BGR24", masked(0x40, 24, 0xFF0000, 0xFF00, 0xFF, 0x1234), 88, DDSTextureType::TwoDimensional, 128},
    {"R5G6B5", masked(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), 85, DDSTextureType::TwoDimensional, 128},
    {"Luminance8", masked(0x20000, 8, 0xFF, 0, 0, 0), 61, DDSTextureType::TwoDimensional, 128},
    {"LuminanceAlpha", masked(0x20001, 16, 0xFF, 0, 0, 0xFF00), 49, DDSTextureType::TwoDimensional, 128},
    {"AlphaOnly", masked(0x2, 8, 0, 0, 0, 0xFF), 65, DDSTextureType::TwoDimensional, 128},
    {"BumpDuDv", masked(0x80000, 16, 0xFF, 0xFF00, 0, 0), 51, DDSTextureType::TwoDimensional, 128},
    {"LegacyVolume", withCaps2(legacyFourCC("DXT1", 8, 8, 1), 0x200000), 71, DDSTextureType::Volume, 128},
    {"LegacyCube", withCaps2(legacyFourCC("DXT1", 8, 8, 1), 0xFE00), 71, DDSTextureType::CubeMap, 128},
    {"DX10", dx10Format(28, 4, 4, 1), 28, DDSTextureType::TwoDimensional, 148},
    {"DX10OneDimensional", withDimension(dx10Format(28, 4, 1, 1), 2), 28, DDSTextureType::OneDimensional, 148},
    {"DX10Cube", withDimension(dx10Format(28, 4, 4, 1), 3, 0x4), 28, DDSTextureType::CubeMap, 148},
    {"DX10Volume", withDimension(dx10Format(28, 4, 4, 1), 4), 28, DDSTextureType::Volume, 148},
};

INSTANTIATE_TEST_SUITE_P(Cases, DDSHeaderFormats, testing::ValuesIn(headerCases), texture_test::ParamName());

// A 10 × 10 BC1 image takes 3 × 3 blocks of 8 bytes, 72 in all. Its second mip is 5 × 5 and takes
// 2 × 2 blocks, 32 bytes.
TEST(DDSUploadPlan, BC1TenByTenWithTwoMips) {
    const std::vector<uint8_t> file = writeDDS(legacyFourCC("DXT1", 10, 10, 2), patternBytes(9 * 8 + 4 * 8, 1));
    const std::optional<DDSDescriptor> d = decodeDDSHeader(file);
    ASSERT_TRUE(d.has_value());
    // The plan is made from the descriptor and the file's length alone, without the bytes. That is
    // why the check at the end can simply pass a shorter length.
    const std::optional<DDSUploadPlan> plan = planDDSUpload(*d, file.size());
    ASSERT_TRUE(plan.has_value());
    EXPECT_EQ(plan->format, rhi::RenderFormat::BC1_UNORM);
    // Each side is rounded up to whole 4-texel blocks, so 10 becomes 12.
    EXPECT_EQ(plan->paddedWidth, 12u);
    EXPECT_EQ(plan->paddedHeight, 12u);
    ASSERT_EQ(plan->mips.size(), 2u);
    // Rows are counted in blocks: three rows of 3 × 8 = 24 bytes, each placed at the next multiple
    // of 256 in the staging buffer.
    EXPECT_EQ(plan->mips[0].rows, 3u);
    EXPECT_EQ(plan->mips[0].rowBytes, 24u);
    EXPECT_EQ(plan->mips[0].pitch, 256u);
    EXPECT_EQ(plan->mips[0].sourceOffset, 128u);
    // Mip 0 ends at 3 × 256 = 768 in the staging buffer, and the next mip starts at the following
    // multiple of 512, which is 1024. In the file the mips are packed, so there mip 1 follows
    // directly after 72 bytes.
    EXPECT_EQ(plan->mips[1].staged.offset, 1024u);
    EXPECT_EQ(plan->mips[1].sourceOffset, 128u + 72u);
    // Half of the padded width 12, not half of the file's 10, because the texture itself is
    // created at the padded size.
    EXPECT_EQ(plan->mips[1].staged.width, 6u);
    EXPECT_EQ(plan->stagingSize, 1024u + 2 * 256u);
    // A byte short of the second mip.
    EXPECT_FALSE(planDDSUpload(*d, file.size() - 1).has_value());
}

// Numbers that have no render format must give UNKNOWN and not a near relative. The sRGB number 29
// is unknown although its plain form 28 maps, while the sRGB block formats 72 and 99 do map. 85
// and 88 are unknown too, so headers that decode to them still cannot be loaded.
TEST(DXGIFormats, MapByNameAndBlock) {
    EXPECT_EQ(dxgiFormatToRenderFormat(2), rhi::RenderFormat::R32G32B32A32_FLOAT);
    EXPECT_EQ(dxgiFormatToRenderFormat(28), rhi::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(dxgiFormatToRenderFormat(29), rhi::RenderFormat::UNKNOWN);
    EXPECT_EQ(dxgiFormatToRenderFormat(32), rhi::RenderFormat::R8G8B8A8_SINT);
    EXPECT_EQ(dxgiFormatToRenderFormat(40), rhi::RenderFormat::D32_FLOAT);
    EXPECT_EQ(dxgiFormatToRenderFormat(41), rhi::RenderFormat::R32_FLOAT);
    EXPECT_EQ(dxgiFormatToRenderFormat(20), rhi::RenderFormat::UNKNOWN);
    EXPECT_EQ(dxgiFormatToRenderFormat(55), rhi::RenderFormat::D16_UNORM);
    EXPECT_EQ(dxgiFormatToRenderFormat(64), rhi::RenderFormat::R8_SINT);
    EXPECT_EQ(dxgiFormatToRenderFormat(65), rhi::RenderFormat::UNKNOWN);
    EXPECT_EQ(dxgiFormatToRenderFormat(72), rhi::RenderFormat::BC1_UNORM_SRGB);
    EXPECT_EQ(dxgiFormatToRenderFormat(84), rhi::RenderFormat::BC5_SNORM);
    EXPECT_EQ(dxgiFormatToRenderFormat(85), rhi::RenderFormat::UNKNOWN);
    EXPECT_EQ(dxgiFormatToRenderFormat(87), rhi::RenderFormat::B8G8R8A8_UNORM);
    EXPECT_EQ(dxgiFormatToRenderFormat(88), rhi::RenderFormat::UNKNOWN);
    EXPECT_EQ(dxgiFormatToRenderFormat(99), rhi::RenderFormat::BC7_UNORM_SRGB);
    EXPECT_EQ(dxgiFormatToRenderFormat(100), rhi::RenderFormat::UNKNOWN);
    // A format that is not block compressed counts as blocks of 1 × 1, so its bits per block are
    // its bits per texel: 64 for 10 and 8 for 61. Block formats cover 4 × 4 texels in 64 or 128
    // bits.
    EXPECT_EQ(dxgiFormatBlockDimensions(94).width, 4u);
    EXPECT_EQ(dxgiFormatBlockDimensions(28).height, 1u);
    EXPECT_EQ(dxgiFormatBitsPerBlock(71), 64u);
    EXPECT_EQ(dxgiFormatBitsPerBlock(98), 128u);
    EXPECT_EQ(dxgiFormatBitsPerBlock(10), 64u);
    EXPECT_EQ(dxgiFormatBitsPerBlock(61), 8u);
}

// Malformed files. Each is refused before the device is asked for anything.
struct MalformedCase {
    const char* name;
    std::vector<uint8_t> bytes;
};

// Keeps the first size bytes. The size must not exceed the length, since resize would then append
// zeros and cut nothing.
std::vector<uint8_t> cut(std::vector<uint8_t> bytes, size_t size) {
    bytes.resize(size);
    return bytes;
}

// Applies the edit to a copy, so the base header shared by many rows stays as it was.
template <typename F> DDSFields edited(DDSFields fields, F edit) {
    edit(fields);
    return fields;
}

// Most cut sizes and counts sit one step past a limit: 127 of 128 header bytes, 31 of 32 data
// bytes, width 16385 after 16384. An 8 × 8 image has four mips (8, 4, 2, 1), so five are too many.
// Rows that test a header value rather than missing data carry ample bytes, so that a short file
// cannot be the reason for the refusal.
std::vector<MalformedCase> malformedImages() {
    const std::vector<uint8_t> bc1Data = patternBytes(4 * 8, 3); // 8 × 8, one mip
    const DDSFields bc1 = legacyFourCC("DXT1", 8, 8, 1);
    const std::vector<uint8_t> png = writePNG(8, 8, patternRGBA(8, 8));
    std::vector<MalformedCase> cases = {
        {"Empty", {}},
        {"DDSSignatureOnly", {'D', 'D', 'S', ' '}},
        {"DDSHeaderCut", cut(writeDDS(bc1, bc1Data), 127)},
        {"DX10ExtensionCut", cut(writeDDS(dx10Format(28, 1, 1, 1), {}), 140)},
        {"DDSDataCut", cut(writeDDS(bc1, bc1Data), 128 + 31)},
        {"DDSSecondMipMissing", writeDDS(edited(bc1, [](auto& f) { f.mipCount = 2; }), bc1Data)},
        {"DDSTooWide", writeDDS(edited(bc1, [](auto& f) { f.width = 16385; }), bc1Data)},
        {"DDSHugeHeight", writeDDS(edited(bc1, [](auto& f) { f.height = 0xFFFFFFFF; }), bc1Data)},
        {"DDSTooManyMips", writeDDS(edited(bc1, [](auto& f) { f.mipCount = 5; }), patternBytes(4096, 1))},
        {"DDSCubeMap", writeDDS(edited(bc1, [](auto& f) { f.caps2 = 0xFE00; }), patternBytes(4096, 1))},
        {"DDSCubeMapMissingAFace", writeDDS(edited(bc1, [](auto& f) { f.caps2 = 0xBE00; }), patternBytes(4096, 1))},
        {"DDSVolume", writeDDS(edited(bc1, [](auto& f) { f.caps2 = 0x200000; }), patternBytes(4096, 1))},
        {"DX10Cube", writeDDS(withDimension(dx10Format(71, 8, 8, 1), 3, 0x4), patternBytes(4096, 1))},
        {"DX10Volume", writeDDS(withDimension(dx10Format(71, 8, 8, 1), 4), patternBytes(4096, 1))},
        {"DX10BlockCompressedRow", writeDDS(withDimension(dx10Format(71, 8, 1, 1), 2), patternBytes(4096, 1))},
        {"DX10TallRow", writeDDS(withDimension(dx10Format(28, 8, 2, 1), 2), patternBytes(4096, 1))},
        {"DX10sRGB", writeDDS(dx10Format(29, 4, 4, 1), patternBytes(64, 1))},
        {"DX10NoFormat", writeDDS(dx10Format(0, 4, 4, 1), patternBytes(64, 1))},
        {"DX10FormatOutOfRange", writeDDS(dx10Format(0xFFFFFFFF, 4, 4, 1), patternBytes(64, 1))},
        {"UnknownFourCC", writeDDS(legacyFourCC("ABCD", 4, 4, 1), patternBytes(64, 1))},
        {"R5G6B5", writeDDS(masked(0x40, 16, 0xF800, 0x7E0, 0x1F, 0), patternBytes(64, 1))},
        {"PNGCut", cut(png, 40)},
        {"PNGSignatureThenNoise", [] {
             // The signature is complete, so the bytes are recognised as a PNG and the refusal has
             // to come from reading what follows it.
             std::vector<uint8_t> bytes = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
             const std::vector<uint8_t> noise = patternBytes(200, 9);
             bytes.insert(bytes.end(), noise.begin(), noise.end());
             return bytes;
         }()},
        {"PNGTooWide", writePNG(16385, 1, patternRGBA(16385, 1))},
        {"JPEG", {0xFF, 0xD8, 0xFF, 0xE0, 0, 0x10, 'J', 'F', 'I', 'F', 0}},
        {"Bitmap", {'B', 'M', 0x36, 0, 0, 0}},
    };
    return cases;
}

class MalformedImages : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedImages, AreRefused) {
    // With a null device and list, a file that got as far as an upload would go through a null
    // pointer. The buffer still being null afterwards shows that no staging memory was made.
    StagingBuffer uploadBuffer;
    EXPECT_EQ(loadTextureFromBytes(nullptr, nullptr, GetParam().bytes, uploadBuffer), nullptr);
    EXPECT_EQ(uploadBuffer.buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedImages, testing::ValuesIn(malformedImages()), texture_test::ParamName());

// Writes a good record and then one changed by the edit. The first fills bytes 0 to 2047, so the
// second starts at 2048. Unedited, the second is one mip of 128 × 2 RGBA texels: rows of 512
// bytes, 1024 bytes in all, starting at 2560.
template <typename F> std::vector<uint8_t> lowMipFile(F edit) {
    std::vector<uint8_t> file;
    appendLowMipRecord(file, rgbaLowMip("textures/a.png", 8, 4, 2, 1));
    LowMipFields second = rgbaLowMip("textures/b.png", 128, 2, 1, 2);
    edit(second, file);
    appendLowMipRecord(file, second);
    return file;
}

// Each edit breaks one rule and keeps the others. Pitch 520 is longer than the 512-byte row but no
// multiple of 256; pitch 256 is a multiple but shorter than the row; size 1023 is one byte less
// than two rows need.
std::vector<MalformedCase> malformedLowMipCaches() {
    return {
        {"SecondRecordVersion4", lowMipFile([](LowMipFields& r, auto&) { r.version = 4; })},
        {"WrongMagic", lowMipFile([](LowMipFields& r, auto&) { r.magic = 0x434D4F4D; })},
        {"RecordHeaderCut", cut(lowMipFile([](auto&, auto&) {}), 2048 + 20)},
        {"PathPastTheEnd", [] {
             std::vector<uint8_t> file = lowMipFile([](auto&, auto&) {});
             // Past the 2048 bytes of the first record, this leaves the 28-byte header, 8 bytes
             // for the size and pitch of the one mip, and 4 of the path's 14 characters.
             file.resize(2048 + 28 + 8 + 4);
             return file;
         }()},
        {"MipPastTheEnd", cut(lowMipFile([](auto&, auto&) {}), 2560 + 1000)},
        {"PitchNotAMultipleOf256", lowMipFile([](LowMipFields& r, auto&) { r.pitches[0] = 520; })},
        {"PitchShorterThanARow", lowMipFile([](LowMipFields& r, auto&) { r.pitches[0] = 256; })},
        {"MipSmallerThanItsRows", lowMipFile([](LowMipFields& r, auto&) { r.sizes[0] = 1023; })},
        {"NoMips", lowMipFile([](LowMipFields& r, auto&) {
             // Both lists are emptied together, so the record consistently states zero mips.
             r.sizes.clear();
             r.pitches.clear();
         })},
        {"MoreMipsThanTheSizeAllows", lowMipFile([](LowMipFields& r, auto&) {
             // A 2 × 1 image has two levels, 2 × 1 and 1 × 1. The three sizes and pitches are
             // valid by themselves, so only their count is wrong.
             r.height = 1;
             r.width = 2;
             r.sizes = {512, 256, 256};
             r.pitches = {256, 256, 256};
         })},
        {"ZeroWidth", lowMipFile([](LowMipFields& r, auto&) { r.width = 0; })},
        {"TooWide", lowMipFile([](LowMipFields& r, auto&) { r.width = 16385; })},
        {"sRGBFormat", lowMipFile([](LowMipFields& r, auto&) { r.dxgiFormat = 29; })},
        {"FormatOutOfRange", lowMipFile([](LowMipFields& r, auto&) { r.dxgiFormat = 0xFFFFFFFF; })},
        {"TrailingBytes", [] {
             std::vector<uint8_t> file = lowMipFile([](auto&, auto&) {});
             // One byte is too short for another record header, and a file must end exactly where
             // its last record does.
             file.push_back('L');
             return file;
         }()},
    };
}

class MalformedLowMipCaches : public testing::TestWithParam<MalformedCase> {};

TEST_P(MalformedLowMipCaches, AreRefusedWholeAndInsertNothing) {
    StagingBuffer uploadBuffer;
    LowMipTextureMap lowMips;
    // Starts at a value other than zero, so that a reset of the counter would show as well as an
    // addition to it. As the first record of most rows is good, an empty map shows that nothing is
    // inserted until the whole file has been checked.
    uint64_t memory = 7;
    EXPECT_FALSE(loadLowMipCache(nullptr, nullptr, GetParam().bytes, uploadBuffer, lowMips, memory));
    EXPECT_TRUE(lowMips.empty());
    EXPECT_EQ(memory, 7u);
    EXPECT_EQ(uploadBuffer.buffer, nullptr);
}

INSTANTIATE_TEST_SUITE_P(Cases, MalformedLowMipCaches, testing::ValuesIn(malformedLowMipCaches()),
                         texture_test::ParamName());

// The expected offsets follow from alignment. The first record's mips start at 512 and 512 + 1024
// = 1536 and end at 2048; the second record's header follows there, and its mip goes to the next
// multiple of 512, 2560.
TEST(LowMipCache, RecordsAsTheFileLaysThemOut) {
    std::vector<uint8_t> file;
    appendLowMipRecord(file, rgbaLowMip("textures\\a.png", 8, 4, 2, 1));
    LowMipFields bc1;
    bc1.width = 10;
    bc1.height = 6;
    bc1.dxgiFormat = 71;
    bc1.path = "b.dds";
    bc1.sizes = {512};
    bc1.pitches = {256}; // two rows of three blocks
    appendLowMipRecord(file, bc1);

    const auto records = parseLowMipCache(file);
    ASSERT_TRUE(records.has_value());
    ASSERT_EQ(records->size(), 2u);
    const LowMipRecord& a = (*records)[0];
    // The path was written with a backslash; parsing turns it into the forward slash that lookups
    // use.
    EXPECT_EQ(a.path, "textures/a.png");
    ASSERT_EQ(a.mips.size(), 2u);
    EXPECT_EQ(a.mips[0].offset, 512u);
    EXPECT_EQ(a.mips[1].offset, 1536u);
    EXPECT_EQ(a.mips[1].width, 4u);
    EXPECT_EQ(a.mips[1].height, 2u);
    // The row width is the pitch in texels, not the image's width: 256 bytes of 4-byte texels are
    // 64.
    EXPECT_EQ(a.mips[0].rowWidth, 64u);
    EXPECT_EQ(a.memorySize, 1024u + 512u);
    const LowMipRecord& b = (*records)[1];
    EXPECT_EQ(b.format, rhi::RenderFormat::BC1_UNORM);
    EXPECT_EQ(b.mips[0].offset, 2560u);
    // For BC1 the same pitch holds 256 / 8 = 32 blocks, each 4 texels wide, hence 128.
    EXPECT_EQ(b.mips[0].rowWidth, 128u);

    // An empty file is a valid cache without records, unlike an empty image file, which is
    // refused.
    EXPECT_TRUE(parseLowMipCache({})->empty());
}

} // namespace
