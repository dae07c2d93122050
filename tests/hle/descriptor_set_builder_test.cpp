/*
 * Checks how a descriptor set layout is described, without a GPU device. A builder is opened with
 * begin, each add call returns the index of the first descriptor in its range, and end closes the
 * description so that desc can be read. The last test reads the same kind of description from two
 * ready-made sets of three textures, which can be constructed with no device at all.
 */
#include "ro64/common/gpu/descriptor_set_builder.h"

#include <gtest/gtest.h>

#include "ro64/common/gpu/three_texture_descriptor_sets.h"

namespace {

TEST(DescriptorSetBuilder, RangesGetConsecutiveDescriptorIndices) {
    RO64::DescriptorSetBuilder builder;
    builder.begin();
    EXPECT_TRUE(builder.isOpen());
    EXPECT_EQ(builder.addTexture(1, 1), 0u);
    EXPECT_EQ(builder.addReadWriteTexture(2, 1), 1u);
    // The binding number and the descriptor index are separate: binding 3 holds 8 descriptors,
    // which take indices 2 to 9 after the two single ones, so the total is 10.
    EXPECT_EQ(builder.addTexture(3, 8), 2u);
    EXPECT_EQ(builder.count(), 10u);
    builder.end();
    EXPECT_FALSE(builder.isOpen());

    const rhi::RenderDescriptorSetDesc& desc = builder.desc();
    ASSERT_EQ(desc.descriptorRangesCount, 3u);
    EXPECT_EQ(desc.descriptorRanges[1].type, rhi::RenderDescriptorRangeType::READ_WRITE_TEXTURE);
    EXPECT_EQ(desc.descriptorRanges[2].binding, 3u);
    EXPECT_EQ(desc.descriptorRanges[2].count, 8u);
    EXPECT_FALSE(desc.lastRangeIsBoundless);

    // A new description starts from nothing.
    builder.begin();
    EXPECT_EQ(builder.addTexture(0), 0u);
    // Marks the last range as boundless with an upper size of 64.
    builder.end(true, 64);
    EXPECT_EQ(builder.desc().descriptorRangesCount, 1u);
    EXPECT_TRUE(builder.desc().lastRangeIsBoundless);
    EXPECT_EQ(builder.desc().boundlessRangeSize, 64u);
}

TEST(DescriptorSetBuilder, KeepsItsOwnCopyOfImmutableSamplers) {
    RO64::DescriptorSetBuilder builder;
    builder.begin();
    // These made-up addresses are only compared, never dereferenced, so no real sampler is needed.
    const auto* first = reinterpret_cast<const rhi::RenderSampler*>(0x1000);
    const auto* second = reinterpret_cast<const rhi::RenderSampler*>(0x2000);
    {
        const rhi::RenderSampler* samplers[] = {first, second};
        builder.addRange({rhi::RenderDescriptorRangeType::SAMPLER, 2, 0, samplers});
        // Overwriting the caller's array, which then goes out of scope, shows that the range must
        // not point into it.
        samplers[0] = nullptr;
    }
    builder.end();
    const rhi::RenderDescriptorRange& range = builder.desc().descriptorRanges[0];
    ASSERT_NE(range.immutableSampler, nullptr);
    EXPECT_EQ(range.immutableSampler[0], first);
    EXPECT_EQ(range.immutableSampler[1], second);
}

TEST(DescriptorSetBuilder, CreatesNothingWhileOpenOrWithoutDevice) {
    RO64::DescriptorSetBuilder builder;
    builder.begin();
    builder.addTexture(0);
    // Two conditions block creation here: end has not been called and the device is null.
    EXPECT_FALSE(builder.create(nullptr));
    EXPECT_EQ(builder.get(), nullptr);
}

TEST(ThreeTextureDescriptorSets, LayoutsWithoutADevice) {
    const RO64::ThreeTextureDescriptorSet sampled;
    const RO64::ThreeReadWriteTextureDescriptorSet readWrite;
    EXPECT_EQ(sampled.get(), nullptr);
    ASSERT_EQ(sampled.desc().descriptorRangesCount, 3u);
    ASSERT_EQ(readWrite.desc().descriptorRangesCount, 3u);
    for (uint32_t i = 0; i < 3; ++i) {
        EXPECT_EQ(sampled.desc().descriptorRanges[i].type, rhi::RenderDescriptorRangeType::TEXTURE);
        // The bindings differ between the two sets: sampled textures start at binding 1,
        // read-write ones at 0.
        EXPECT_EQ(sampled.desc().descriptorRanges[i].binding, i + 1);
        EXPECT_EQ(readWrite.desc().descriptorRanges[i].type, rhi::RenderDescriptorRangeType::READ_WRITE_TEXTURE);
        EXPECT_EQ(readWrite.desc().descriptorRanges[i].binding, i);
    }
    EXPECT_EQ(sampled.thirdIndex, 2u);
    EXPECT_EQ(readWrite.secondIndex, 1u);
}

} // namespace
