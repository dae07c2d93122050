/*
 * Checks the format lookups and the default field values of the descriptor records, without
 * creating a device. The first three tests pass chosen RenderFormat values through
 * renderFormatBlockSize, a plain integer cast and toVkFormat, and compare each result with a
 * literal. The last test default-constructs records and reads their fields back. The tests share
 * no state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include "rhi/render_format.h"
#include "rhi/render_records.h"
#include "rhi/vulkan/vulkan_format.h"

using namespace rhi;

// Sizes are bytes per texel for plain formats and bytes per 4x4 block for BC formats. A 4x4 image
// thus takes 8 bytes in BC1_UNORM, but 16 * 4 = 64 in R8G8B8A8_UNORM. UNKNOWN and numbers outside
// the enumeration must give 1 rather than 0, so dividing by the result stays defined.
TEST(RenderFormat, BlockSizes) {
    struct Case {
        RenderFormat format;
        uint32_t bytes;
    };
    // 75 is one past BC7_UNORM_SRGB, which is 74, so it probes the edge right behind that entry;
    // 0xFFFFFFFF probes the far end of the 32-bit range.
    const Case cases[] = {
        {RenderFormat::UNKNOWN, 1},
        {RenderFormat(75), 1},
        {RenderFormat(0xFFFFFFFF), 1},
        {RenderFormat::R32G32B32A32_FLOAT, 16},
        {RenderFormat::R32G32B32_UINT, 12},
        {RenderFormat::R16G16B16A16_UNORM, 8},
        {RenderFormat::R32G32_SINT, 8},
        {RenderFormat::R8G8B8A8_UNORM, 4},
        {RenderFormat::B8G8R8A8_UNORM, 4},
        {RenderFormat::D32_FLOAT, 4},
        {RenderFormat::D32_FLOAT_S8X24_UINT, 8},
        {RenderFormat::R8G8_SINT, 2},
        {RenderFormat::D16_UNORM, 2},
        {RenderFormat::R8_UINT, 1},
        {RenderFormat::BC1_UNORM, 8},
        {RenderFormat::BC1_TYPELESS, 8},
        {RenderFormat::BC4_SNORM, 8},
        {RenderFormat::BC2_TYPELESS, 16},
        {RenderFormat::BC3_UNORM_SRGB, 16},
        {RenderFormat::BC5_SNORM, 16},
        {RenderFormat::BC6H_SF16, 16},
        {RenderFormat::BC7_UNORM_SRGB, 16},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(renderFormatBlockSize(c.format), c.bytes) << "format " << uint32_t(c.format);
    }
}

// An enumerator added or dropped without an explicit number shifts those after it, and the next
// check down then fails. One inserted between D32_FLOAT and R8_UINT, for example, would turn 51
// into 52.
TEST(RenderFormat, EnumerationNumbersMatchTheirNames) {
    EXPECT_EQ(uint32_t(RenderFormat::R32G32_SINT), 18u);
    EXPECT_EQ(uint32_t(RenderFormat::R8G8B8A8_UNORM), 20u);
    EXPECT_EQ(uint32_t(RenderFormat::B8G8R8A8_UNORM), 24u);
    EXPECT_EQ(uint32_t(RenderFormat::R32_TYPELESS), 31u);
    EXPECT_EQ(uint32_t(RenderFormat::D32_FLOAT), 32u);
    EXPECT_EQ(uint32_t(RenderFormat::R8_UINT), 51u);
    EXPECT_EQ(uint32_t(RenderFormat::BC1_TYPELESS), 54u);
    EXPECT_EQ(uint32_t(RenderFormat::BC5_SNORM), 68u);
    EXPECT_EQ(uint32_t(RenderFormat::BC6H_TYPELESS), 69u);
    EXPECT_EQ(uint32_t(RenderFormat::BC7_UNORM_SRGB), 74u);
}

TEST(RenderFormat, VulkanFormatMap) {
    struct Case {
        RenderFormat format;
        VkFormat vk;
    };
    // Typeless formats must still resolve to a concrete Vulkan format: float for 32-bit and 16-bit
    // channels, UNORM for 8-bit channels and BC1, unsigned float for BC6H. R32_TYPELESS therefore
    // gives the colour format, not the depth one. Unknown numbers fall back to
    // VK_FORMAT_UNDEFINED.
    const Case cases[] = {
        {RenderFormat::UNKNOWN, VK_FORMAT_UNDEFINED},
        {RenderFormat(75), VK_FORMAT_UNDEFINED},
        {RenderFormat::R32G32B32A32_TYPELESS, VK_FORMAT_R32G32B32A32_SFLOAT},
        {RenderFormat::R32G32B32_TYPELESS, VK_FORMAT_R32G32B32_SFLOAT},
        {RenderFormat::R16G16B16A16_TYPELESS, VK_FORMAT_R16G16B16A16_SFLOAT},
        {RenderFormat::R32G32_TYPELESS, VK_FORMAT_R32G32_SFLOAT},
        {RenderFormat::R8G8B8A8_TYPELESS, VK_FORMAT_R8G8B8A8_UNORM},
        {RenderFormat::R8G8B8A8_SINT, VK_FORMAT_R8G8B8A8_SINT},
        {RenderFormat::B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM},
        {RenderFormat::R16G16_TYPELESS, VK_FORMAT_R16G16_SFLOAT},
        {RenderFormat::R16G16_SINT, VK_FORMAT_R16G16_SINT},
        {RenderFormat::R32_TYPELESS, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::D32_FLOAT, VK_FORMAT_D32_SFLOAT},
        {RenderFormat::D32_FLOAT_S8X24_UINT, VK_FORMAT_D32_SFLOAT_S8_UINT},
        {RenderFormat::R32_FLOAT, VK_FORMAT_R32_SFLOAT},
        {RenderFormat::R32_SINT, VK_FORMAT_R32_SINT},
        {RenderFormat::R8G8_TYPELESS, VK_FORMAT_R8G8_UNORM},
        {RenderFormat::R16_TYPELESS, VK_FORMAT_R16_SFLOAT},
        {RenderFormat::D16_UNORM, VK_FORMAT_D16_UNORM},
        {RenderFormat::R16_SINT, VK_FORMAT_R16_SINT},
        {RenderFormat::R8_TYPELESS, VK_FORMAT_R8_UNORM},
        {RenderFormat::R8_SINT, VK_FORMAT_R8_SINT},
        {RenderFormat::BC1_TYPELESS, VK_FORMAT_BC1_RGBA_UNORM_BLOCK},
        {RenderFormat::BC1_UNORM_SRGB, VK_FORMAT_BC1_RGBA_SRGB_BLOCK},
        {RenderFormat::BC4_SNORM, VK_FORMAT_BC4_SNORM_BLOCK},
        {RenderFormat::BC6H_TYPELESS, VK_FORMAT_BC6H_UFLOAT_BLOCK},
        {RenderFormat::BC6H_SF16, VK_FORMAT_BC6H_SFLOAT_BLOCK},
        {RenderFormat::BC7_UNORM_SRGB, VK_FORMAT_BC7_SRGB_BLOCK},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toVkFormat(c.format), c.vk) << "format " << uint32_t(c.format);
    }
}

TEST(RenderRecords, Defaults) {
    const RenderTextureDesc texture;
    EXPECT_EQ(texture.multisampling.sampleCount, 1u);
    EXPECT_EQ(texture.width, 0u);
    EXPECT_EQ(texture.mipLevels, 0u);
    EXPECT_EQ(texture.format, RenderFormat::UNKNOWN);
    EXPECT_EQ(texture.optimizedClearValue, nullptr);
    EXPECT_FALSE(texture.committed);

    // A view's counts default to the largest 32-bit value while its start positions default to 0,
    // unlike the texture above, whose mipLevels starts at 0.
    const RenderTextureViewDesc view;
    EXPECT_EQ(view.mipLevels, 0xFFFFFFFFu);
    EXPECT_EQ(view.arraySize, 0xFFFFFFFFu);
    EXPECT_EQ(view.mipSlice, 0u);
    EXPECT_EQ(view.arrayIndex, 0u);

    const RenderDeviceDescription description;
    EXPECT_EQ(description.name, "Unknown");
    const RenderBufferDesc buffer;
    EXPECT_EQ(buffer.size, 0u);
    EXPECT_EQ(buffer.heapType, RenderHeapType::UNKNOWN);
}
