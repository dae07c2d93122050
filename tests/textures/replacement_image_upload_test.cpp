// Replacement images uploaded on the software device: each mip read back equals the file's
// bytes, with the staging pitches and sizes that the loaders give.
#include <gtest/gtest.h>


#include "ro64/textures/low_mip_cache.h"
#include "ro64/textures/replacement_image_loader.h"
#include "tests/textures/param_name.h"
#include "tests/textures/test_images.h"
#include "tests/textures/texture_gpu_fixture.h"

using namespace RO64;
using namespace texture_test;

namespace {

class ReplacementImageUpload : public TextureDeviceTest {
protected:
    // Lets go of the device objects that this class holds. A member added later that owns a
    // texture or buffer has to be cleared here too.
    void releaseTextureObjects() override {
        textures.clear();
        lowMips.clear();
        uploadBuffer = StagingBuffer();
    }

    // Loads the file and runs its copies; the texture stays in textures.
    CachedTexture* load(const std::vector<uint8_t>& file) {
        rhi::RenderCommandList* list = begin();
        // The copies are only recorded here and run in finish(), which is called before the null
        // check so that the list opened by begin() is also closed after a refused file.
        std::unique_ptr<CachedTexture> texture = loadTextureFromBytes(device.get(), list, file, uploadBuffer);
        finish();
        if (texture == nullptr) return nullptr;
        textures.push_back(std::move(texture));
        return textures.back().get();
    }

    // Owns the textures whose raw pointers load() returns. Since each is held through its own
    // pointer, those pointers stay valid when the vector grows.
    std::vector<std::unique_ptr<CachedTexture>> textures;
    LowMipTextureMap lowMips;
    StagingBuffer uploadBuffer;
};

struct PNGCase {
    uint32_t width;
    uint32_t height;
    uint64_t memorySize; // height × the 256-aligned pitch
};

TEST_F(ReplacementImageUpload, PNGRowsAtAlignedPitches) {
    // The widths cover the three ways a row can meet the alignment: 16 bytes are padded to 256, 64
    // × 4 = 256 fits exactly and must not grow, and 400 bytes need 512.
    const PNGCase cases[] = {{4, 4, 4 * 256}, {64, 64, 64 * 256}, {100, 10, 10 * 512}};
    for (const PNGCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
        const std::vector<uint8_t> texels = patternRGBA(c.width, c.height, uint8_t(c.width));
        CachedTexture* texture = load(writePNG(c.width, c.height, texels));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(texture->format, rhi::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->width, c.width);
        EXPECT_EQ(texture->height, c.height);
        EXPECT_EQ(texture->mipmaps, 1u);
        EXPECT_EQ(texture->memorySize, c.memorySize);
        // The rows come back without the padding of the pitch, so they can be compared with the
        // tightly packed texels directly.
        EXPECT_EQ(readMip(texture->texture.get(), texture->format, 0, c.width, c.height), texels);
    }
}

struct DDSCase {
    const char* name;
    DDSFields fields;
    std::vector<std::vector<uint8_t>> mips; // as the file stores them
    rhi::RenderFormat format;
    uint32_t width; // padded to whole blocks
    uint32_t height;
    // Bytes in the staging layout, with row pitches in multiples of 256 and mips starting at
    // multiples of 512.
    uint64_t memorySize;
};

// In DXT5WithMips each mip has one row of blocks. The first two take 256 bytes but push the next
// mip to a multiple of 512, and the last adds only its 256, which gives 512 + 512 + 256. The 5 × 3
// DX10 row keeps its size, because only block formats are padded.
std::vector<DDSCase> ddsCases() {
    DDSFields rgba = {};
    rgba.width = 3;
    rgba.height = 2;
    rgba.mipCount = 2;
    rgba.pixelFlags = 0x41;
    rgba.bitCount = 32;
    rgba.masks[0] = 0xFF;
    rgba.masks[1] = 0xFF00;
    rgba.masks[2] = 0xFF0000;
    rgba.masks[3] = 0xFF000000;
    return {
        {"BC1TenByTenTwoMips", legacyFourCC("DXT1", 10, 10, 2), {compressBC1(3, 3, 1), compressBC1(2, 2, 2)},
         rhi::RenderFormat::BC1_UNORM, 12, 12, 1024 + 2 * 256},
        {"DX10Header", dx10Format(28, 5, 3, 1), {patternBytes(5 * 3 * 4, 3)}, rhi::RenderFormat::R8G8B8A8_UNORM, 5, 3,
         3 * 256},
        {"DXT3", legacyFourCC("DXT3", 8, 8, 1), {patternBytes(4 * 16, 4)}, rhi::RenderFormat::BC2_UNORM, 8, 8,
         2 * 256},
        {"DXT5WithMips", legacyFourCC("DXT5", 8, 4, 3),
         {patternBytes(2 * 16, 5), patternBytes(16, 6), patternBytes(16, 7)}, rhi::RenderFormat::BC3_UNORM, 8, 4,
         512 + 512 + 256},
        {"RGBAMasks", rgba, {patternBytes(3 * 2 * 4, 8), patternBytes(4, 9)}, rhi::RenderFormat::R8G8B8A8_UNORM, 3, 2,
         512 + 256},
    };
}

// The base is already a test fixture, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second testing::Test.
class DDSUpload : public ReplacementImageUpload, public testing::WithParamInterface<DDSCase> {};

TEST_P(DDSUpload, EveryMipEqualsTheFile) {
    const DDSCase& c = GetParam();
    std::vector<uint8_t> data;
    // A DDS file stores its mips one after another, largest first and without gaps.
    for (const auto& mip : c.mips) data.insert(data.end(), mip.begin(), mip.end());
    CachedTexture* texture = load(writeDDS(c.fields, data));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->format, c.format);
    EXPECT_EQ(texture->width, c.width);
    EXPECT_EQ(texture->height, c.height);
    EXPECT_EQ(texture->mipmaps, c.mips.size());
    EXPECT_EQ(texture->memorySize, c.memorySize);
    for (uint32_t i = 0; i < c.mips.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "mip " << i);
        // Mip sizes are derived from the padded size. For the 10 × 10 file mip 1 is 12 >> 1 = 6
        // texels wide, which reads 2 × 2 blocks, as many as the file stores for its 5 × 5 mip.
        EXPECT_EQ(
            readMip(texture->texture.get(), c.format, i, std::max(1u, c.width >> i), std::max(1u, c.height >> i)),
            c.mips[i]);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, DDSUpload, testing::ValuesIn(ddsCases()), texture_test::ParamName());

// A 9 × 9 BC1 file pads to 12 × 12: its second mip is one block in the file but 2 × 2 blocks
// in the texture. Only the file's own block is read; the padding stays zero.
TEST_F(ReplacementImageUpload, PaddingBlocksBeyondTheFileStayZero) {
    const std::vector<uint8_t> mip0 = compressBC1(3, 3, 1);
    const std::vector<uint8_t> mip1 = compressBC1(1, 1, 2);
    std::vector<uint8_t> data = mip0;
    data.insert(data.end(), mip1.begin(), mip1.end());
    CachedTexture* texture = load(writeDDS(legacyFourCC("DXT1", 9, 9, 2), data));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(texture->width, 12u);
    // Four blocks of 8 bytes. The file's single block is the first of them and the other three are
    // padding.
    std::vector<uint8_t> expected(32, 0);
    std::copy(mip1.begin(), mip1.end(), expected.begin());
    EXPECT_EQ(readMip(texture->texture.get(), texture->format, 1, 6, 6), expected);
}

TEST_F(ReplacementImageUpload, LowMipCacheKeepsTheFirstImageOfAPath) {
    const LowMipFields first = rgbaLowMip("textures/a.png", 8, 4, 2, 1);
    LowMipFields bc1;
    bc1.width = 8;
    bc1.height = 8;
    bc1.dxgiFormat = 71;
    bc1.path = "textures\\b.dds";
    bc1.sizes = {512};
    bc1.pitches = {256};
    const std::vector<uint8_t> blocks = compressBC1(2, 2, 5);
    // Two rows at a 256-byte pitch. The loop below puts the 16 bytes of each row's two blocks at
    // the start of its pitch, while blocks keeps them packed for the comparison at the end.
    bc1.mips = {std::vector<uint8_t>(512, 0)};
    for (uint32_t row = 0; row < 2; ++row)
        std::copy_n(blocks.begin() + row * 16, 16, bc1.mips[0].begin() + row * 256);
    std::vector<uint8_t> file;
    appendLowMipRecord(file, first);
    appendLowMipRecord(file, rgbaLowMip("textures/a.png", 8, 4, 2, 77)); // the same path again
    appendLowMipRecord(file, bc1);
    appendLowMipRecord(file, rgbaLowMip("textures/earlier.png", 2, 2, 1, 9));

    // An earlier pack's placeholder stays.
    auto earlier = std::make_unique<CachedTexture>();
    CachedTexture* earlierTexture = earlier.get();
    // This path is also in the file, so the load meets an entry that is already there and must
    // leave its texture in place.
    lowMips["textures/earlier.png"] = LowMipTexture{std::move(earlier), true};

    uint64_t memory = 100;
    rhi::RenderCommandList* list = begin();
    ASSERT_TRUE(loadLowMipCache(device.get(), list, file, uploadBuffer, lowMips, memory));
    finish();
    // Checked before the lookups below, since operator[] would add an entry for a path that is
    // missing and hide the failure.
    ASSERT_EQ(lowMips.size(), 3u);
    EXPECT_EQ(lowMips["textures/earlier.png"].texture.get(), earlierTexture);
    // Only inserted images count: 1024 + 512 for a.png and 512 for b.dds on top of the 100 from
    // before. The repeated a.png and earlier.png add nothing.
    EXPECT_EQ(memory, 100u + 1024 + 512 + 512);

    const CachedTexture& a = *lowMips["textures/a.png"].texture;
    EXPECT_FALSE(lowMips["textures/a.png"].transitioned);
    EXPECT_EQ(a.mipmaps, 2u);
    EXPECT_EQ(a.memorySize, 1024u + 512u);
    // Takes the w × 4 bytes of texels out of each 256-byte row, as the record stores padded rows
    // and the readback has none.
    for (uint32_t i = 0; i < 2; ++i) {
        const uint32_t w = 8 >> i, h = 4 >> i;
        std::vector<uint8_t> expected;
        for (uint32_t y = 0; y < h; ++y) {
            expected.insert(expected.end(), first.mips[i].begin() + y * 256, first.mips[i].begin() + y * 256 + w * 4);
        }
        EXPECT_EQ(readMip(a.texture.get(), a.format, i, w, h), expected) << "mip " << i;
    }
    // The record's path has a backslash, but its key in the map has a forward slash.
    const CachedTexture& b = *lowMips["textures/b.dds"].texture;
    EXPECT_EQ(b.format, rhi::RenderFormat::BC1_UNORM);
    EXPECT_EQ(readMip(b.texture.get(), b.format, 0, 8, 8), blocks);
}

} // namespace
