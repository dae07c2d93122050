/*
 * Checks the Vulkan backend's pure helper functions with fixed inputs, so no device, window or
 * driver is needed. The cases cover stage masks, timestamp conversion, driver version decoding,
 * texture limits, swap chain arithmetic and shader binding table layout. Expected values are
 * mostly written out as numbers, so a change in a helper's rounding, bit layout or message text
 * shows up here.
 */
#include <gtest/gtest.h>

#include <string>

#include "rhi/vulkan/vulkan_acceleration_structure.h"
#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_device.h"
#include "rhi/vulkan/vulkan_query_pool.h"
#include "rhi/vulkan/vulkan_swap_chain.h"
#include "rhi/vulkan/vulkan_texture.h"

using namespace rhi;

// The first flag adds the geometry shader stage to graphics (0x78E | 0x40 = 0x7CE). The second
// adds ray tracing shaders and acceleration structure builds to compute (0x800 | 0x200000 |
// 0x2000000 = 0x2200800). Copy is transfer plus host access, 0x1000 | 0x4000, whatever the flags.
TEST(VulkanHelpers, BarrierStageMasks) {
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::GRAPHICS, true, false), 0x7CEu);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::COMPUTE, false, false), 0x800u);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::COMPUTE, false, true), 0x2200800u);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::COPY, true, true), 0x5000u);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::NONE, true, true), 0u);
}

TEST(VulkanHelpers, TimestampConversion) {
    // Conversion happens in place, multiplying each tick count by the period in nanoseconds.
    uint64_t values[] = {0, 1, 1000, 0xFFFFFFFFFFull, 7};
    convertTimestampsToNanoseconds(values, 5, 1.0f);
    EXPECT_EQ(values[2], 1000u);
    EXPECT_EQ(values[3], 0xFFFFFFFFFFull) << "products are taken at 128 bits";
    uint64_t halves[] = {1000, 7};
    convertTimestampsToNanoseconds(halves, 2, 0.5f);
    // 1000 x 0.5 is 500, and 7 x 0.5 is 3.5, which loses its fraction and becomes 3.
    EXPECT_EQ(halves[0], 500u);
    EXPECT_EQ(halves[1], 3u) << "rounded down";
}

// Queries a frame did not write read 0; the written ones are converted all the same.
TEST(VulkanHelpers, TimestampsOfAPartlyWrittenPool) {
    // Each query takes two words, the tick count and then whether it was written. The middle query
    // holds 777 but is marked 0, so its count is ignored; the others give 1000 x 0.5 = 500 and 10
    // x 0.5 = 5. The output starts at 9 to show that the unwritten slot is set to 0, not skipped.
    const uint64_t pairs[] = {1000, 1, 777, 0, 10, 1};
    uint64_t nanoseconds[3] = {9, 9, 9};
    timestampsFromResults(pairs, 3, 0.5f, nanoseconds);
    EXPECT_EQ(nanoseconds[0], 500u);
    EXPECT_EQ(nanoseconds[1], 0u);
    EXPECT_EQ(nanoseconds[2], 5u);
}

// Vulkan forbids barriers that name stages the queue's family does not support, so barrier masks
// have to be cut down to the family's stages. The cases check what survives that cut for three
// kinds of family.
TEST(VulkanHelpers, QueueFamilyStages) {
    const VkPipelineStageFlags graphics = vulkanBarrierStageMask(RenderBarrierStage::GRAPHICS, true, false);
    const VkPipelineStageFlags compute = vulkanBarrierStageMask(RenderBarrierStage::COMPUTE, false, true);
    const VkPipelineStageFlags copy = vulkanBarrierStageMask(RenderBarrierStage::COPY, false, false);
    const VkPipelineStageFlags universal =
        vulkanQueueFamilyStages(VK_QUEUE_GRAPHICS_BIT | VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    EXPECT_EQ(universal & (graphics | compute | copy), graphics | compute | copy);
    const VkPipelineStageFlags asyncCompute = vulkanQueueFamilyStages(VK_QUEUE_COMPUTE_BIT | VK_QUEUE_TRANSFER_BIT);
    EXPECT_EQ(asyncCompute & (compute | copy), compute | copy);
    // Indirect dispatch reads its arguments in the draw-indirect stage, so that is the one
    // graphics stage a compute family keeps.
    EXPECT_EQ(asyncCompute & graphics, VkPipelineStageFlags(VK_PIPELINE_STAGE_DRAW_INDIRECT_BIT));
    const VkPipelineStageFlags transfer = vulkanQueueFamilyStages(VK_QUEUE_TRANSFER_BIT);
    EXPECT_EQ(transfer & (graphics | compute), 0u);
    // The copy mask includes the host stage, so a transfer-only family has to keep that bit as
    // well as the transfer bit.
    EXPECT_EQ(transfer & copy, copy);
}

TEST(VulkanHelpers, DriverVersionsInFourParts) {
    // The decoded form gives each part 16 bits with the major number on top, so versions from
    // different packings compare as plain integers.
    auto parts = [](uint64_t a, uint64_t b, uint64_t c, uint64_t d) { return a << 48 | b << 32 | c << 16 | d; };
    EXPECT_EQ(decodeDriverVersion(VK_MAKE_VERSION(25, 0, 4), 0x10005, VK_DRIVER_ID_MESA_LLVMPIPE), parts(25, 0, 4, 0));
    EXPECT_EQ(decodeDriverVersion(VK_MAKE_VERSION(23, 1, 9), 0x1002, VK_DRIVER_ID_MESA_RADV), parts(23, 1, 9, 0));
    // This packing has 10, 8, 8 and 6 bits, unlike VK_MAKE_VERSION with its 10, 10 and 12, so
    // decoding it the usual way would give wrong parts.
    const uint32_t nvidia = 535u << 22 | 104u << 14 | 5u << 6 | 2u;
    EXPECT_EQ(decodeDriverVersion(nvidia, 0x10DE, VK_DRIVER_ID_NVIDIA_PROPRIETARY), parts(535, 104, 5, 2));
    EXPECT_EQ(decodeDriverVersion(nvidia, 0x10DE, VkDriverId(0)), parts(535, 104, 5, 2)) << "known by its vendor";
    // The vendor is the same as above, but the driver ID names a driver with the standard packing,
    // so a known ID has to win over the vendor.
    EXPECT_EQ(decodeDriverVersion(VK_MAKE_VERSION(24, 0, 1), 0x10DE, VK_DRIVER_ID_MESA_NVK), parts(24, 0, 1, 0));
    // Here the low 14 bits hold the second part and the bits above them the first: 101 << 14 |
    // 5333 gives 101.5333.
    EXPECT_EQ(decodeDriverVersion(101u << 14 | 5333u, 0x8086, VK_DRIVER_ID_INTEL_PROPRIETARY_WINDOWS),
              parts(101, 5333, 0, 0));
}

TEST(VulkanHelpers, TextureLimits) {
    // The cube limit is set below the 2D one so that a cube checked against the wrong limit would
    // be noticed.
    VkPhysicalDeviceLimits limits = {};
    limits.maxImageDimension1D = 16384;
    limits.maxImageDimension2D = 16384;
    limits.maxImageDimension3D = 2048;
    limits.maxImageDimensionCube = 8192;
    limits.maxImageArrayLayers = 2048;
    auto texture = [](RenderTextureDimension dimension, uint32_t width, uint32_t height, uint32_t depth,
                      uint32_t mips, uint32_t layers, uint32_t flags = 0) {
        return RenderTextureDesc::Texture(dimension, width, height, depth, mips, layers, RenderFormat::R8G8B8A8_UNORM,
                                          flags);
    };
    const auto D1 = RenderTextureDimension::TEXTURE_1D, D2 = RenderTextureDimension::TEXTURE_2D,
               D3 = RenderTextureDimension::TEXTURE_3D;
    struct Case {
        const char* name;
        RenderTextureDesc desc;
        const char* reason;  // null: within the limits
    };
    // A full chain has one level more than the number of times the longest side can be halved:
    // 16384 is 2 to the 14th, so 15 levels pass, and 16 x 8 allows 5, so 6 is refused. Sizes,
    // levels and layers also have a lower bound of 1, which the empty texture and the row with no
    // mips exercise.
    const Case cases[] = {
        {"largest 2D texture with its full chain", texture(D2, 16384, 16384, 1, 15, 1), nullptr},
        {"2D texture one texel too wide", texture(D2, 16385, 4, 1, 1, 1),
         "a 2D texture of 16385 x 4 x 1 texels is outside the device's 16384 x 16384 x 1"},
        {"2D texture with depth", texture(D2, 4, 4, 2, 1, 1),
         "a 2D texture of 4 x 4 x 2 texels is outside the device's 16384 x 16384 x 1"},
        {"1D texture with height", texture(D1, 64, 2, 1, 1, 1),
         "a 1D texture of 64 x 2 x 1 texels is outside the device's 16384 x 1 x 1"},
        {"cube above the cube limit", texture(D2, 16384, 16384, 1, 1, 6, RenderTextureFlag::CUBE),
         "a cube texture of 16384 x 16384 x 1 texels is outside the device's 8192 x 8192 x 1"},
        {"3D texture above its limit", texture(D3, 64, 64, 4096, 1, 1),
         "a 3D texture of 64 x 64 x 4096 texels is outside the device's 2048 x 2048 x 2048"},
        {"empty texture", texture(D2, 0, 0, 0, 1, 1),
         "a 2D texture of 0 x 0 x 0 texels is outside the device's 16384 x 16384 x 1"},
        {"more mips than the chain", texture(D2, 16, 8, 1, 6, 1), "6 mip levels where a side of 16 texels has 1 to 5"},
        {"no mips", texture(D2, 16, 8, 1, 0, 1), "0 mip levels where a side of 16 texels has 1 to 5"},
        {"too many layers", texture(D2, 16, 16, 1, 1, 2049), "2049 array layers where the device has 1 to 2048"},
        {"unknown dimension", texture(RenderTextureDimension::UNKNOWN, 4, 4, 1, 1, 1),
         "a texture of unknown dimension 0"},
    };
    for (const Case& c : cases) {
        char reason[160] = "";
        // The return value is true when the texture is outside the limits; the message is compared
        // only for those rows.
        EXPECT_EQ(textureOutsideLimits(c.desc, limits, reason, sizeof(reason)), c.reason != nullptr) << c.name;
        if (c.reason != nullptr) {
            EXPECT_EQ(std::string(reason), c.reason) << c.name;
        }
    }
}

// The arguments are the wanted count, the minimum and the maximum.
TEST(VulkanHelpers, SwapChainImageCountsAndRefreshRates) {
    EXPECT_EQ(clampSwapChainImageCount(2, 3, 0), 3u);
    EXPECT_EQ(clampSwapChainImageCount(3, 2, 8), 3u);
    EXPECT_EQ(clampSwapChainImageCount(10, 2, 8), 8u);
    EXPECT_EQ(clampSwapChainImageCount(5, 3, 0), 3u) << "a maximum of 0 clamps to the minimum";
    // One billion divided by 16666667 is just under 60, so the rate must be rounded to the nearest
    // integer, not cut off. A cycle of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(refreshRateFromCycle(16666667), 60u);
    EXPECT_EQ(refreshRateFromCycle(6944444), 144u);
    EXPECT_EQ(refreshRateFromCycle(0), 0u);
}

TEST(VulkanHelpers, ShaderBindingTableLayout) {
    const RenderPipelineProgram rayGen[] = {{0}};
    const RenderPipelineProgram hits[] = {{2}, {3}};
    RenderShaderBindingGroups groups;
    groups.rayGen = {rayGen, 1};
    groups.hitGroup = {hits, 2};
    RenderShaderBindingGroupsInfo info;
    // Each 32-byte handle takes a 64-byte record. One ray generation record fills bytes 0 to 63
    // and two hit records fill 64 to 191, and the 192 bytes in use are rounded up to a total of
    // 256.
    const uint64_t size = layoutShaderBindingTable(info, groups, 32, 32, 64);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.stride, 64u);
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.hitGroup.offset, 64u);
    EXPECT_EQ(info.hitGroup.size, 128u);
    // Groups without programs take no space and keep offset, size and stride at 0, so the hit
    // records can follow ray generation directly.
    EXPECT_EQ(info.miss.offset, 0u);
    EXPECT_EQ(info.miss.size, 0u);
    EXPECT_EQ(info.miss.stride, 0u);
    EXPECT_EQ(info.callable.size, 0u);
    EXPECT_EQ(size, 256u);
    // An exact multiple stays as it is, while one byte more moves up to the next multiple.
    EXPECT_EQ(roundUpTo256(512), 512u);
    EXPECT_EQ(roundUpTo256(513), 768u);
}
