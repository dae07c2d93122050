#include <gtest/gtest.h>

#include "rhi/vulkan/vulkan_acceleration_structure.h"
#include "rhi/vulkan/vulkan_command_list.h"
#include "rhi/vulkan/vulkan_query_pool.h"
#include "rhi/vulkan/vulkan_swap_chain.h"

using namespace rhi;

TEST(VulkanHelpers, BarrierStageMasks) {
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::GRAPHICS, false, false), 0x78Eu);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::GRAPHICS, true, false), 0x7CEu);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::COMPUTE, false, false), 0x800u);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::COMPUTE, false, true), 0x2200800u);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::COPY, true, true), 0x5000u);
    EXPECT_EQ(vulkanBarrierStageMask(RenderBarrierStage::NONE, true, true), 0u);
}

TEST(VulkanHelpers, TimestampConversion) {
    uint64_t values[] = {0, 1, 1000, 0xFFFFFFFFFFull, 7};
    convertTimestampsToNanoseconds(values, 5, 1.0f);
    EXPECT_EQ(values[2], 1000u);
    EXPECT_EQ(values[3], 0xFFFFFFFFFFull) << "products are taken at 128 bits";
    uint64_t halves[] = {1000, 7};
    convertTimestampsToNanoseconds(halves, 2, 0.5f);
    EXPECT_EQ(halves[0], 500u);
    EXPECT_EQ(halves[1], 3u) << "rounded down";
}

TEST(VulkanHelpers, SwapChainImageCountsAndRefreshRates) {
    EXPECT_EQ(clampSwapChainImageCount(2, 3, 0), 3u);
    EXPECT_EQ(clampSwapChainImageCount(3, 2, 8), 3u);
    EXPECT_EQ(clampSwapChainImageCount(10, 2, 8), 8u);
    EXPECT_EQ(clampSwapChainImageCount(5, 3, 0), 3u) << "a maximum of 0 clamps to the minimum";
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
    const uint64_t size = layoutShaderBindingTable(info, groups, 32, 32, 64);
    EXPECT_EQ(info.rayGen.offset, 0u);
    EXPECT_EQ(info.rayGen.stride, 64u);
    EXPECT_EQ(info.rayGen.size, 64u);
    EXPECT_EQ(info.hitGroup.offset, 64u);
    EXPECT_EQ(info.hitGroup.size, 128u);
    EXPECT_EQ(info.miss.offset, 0u);
    EXPECT_EQ(info.miss.size, 0u);
    EXPECT_EQ(info.miss.stride, 0u);
    EXPECT_EQ(info.callable.size, 0u);
    EXPECT_EQ(size, 256u);
    EXPECT_EQ(roundUpTo256(512), 512u);
    EXPECT_EQ(roundUpTo256(513), 768u);
}
