// The pipeline layout builder and the descriptor-set classes of the shader system, without a device.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ro64/shaders/library_descriptor_sets.h"
#include "ro64/shaders/pipeline_layout_builder.h"
#include "ro64/shaders/raster_descriptor_sets.h"
#include "ro64/shaders/raster_layout.h"

namespace RO64 {
namespace {

using Type = rhi::RenderDescriptorRangeType;

// Stand-in sampler pointers: the sets only copy them.
const rhi::RenderSampler* fakeSampler(uintptr_t n) {
    // Each n gives its own non-null address, 0x10 apart, so fakeSampler(1) is 0x1010 and comparing
    // pointers tells which sampler was copied. No object lives at these addresses, so they must
    // not be dereferenced.
    return reinterpret_cast<const rhi::RenderSampler*>(0x1000 + n * 0x10);
}

// Entry i holds fakeSampler(first + i). Tables begun at 0 and 100 have no pointer in common as
// long as a table has at most 100 entries, so a mix-up of linear and nearest samplers shows.
SamplerTable fakeSamplers(uintptr_t first) {
    SamplerTable table;
    for (uint32_t i = 0; i < table.size(); i++) {
        table[i] = fakeSampler(first + i);
    }
    return table;
}

// "binding:type" of each range, with a count when it is not 1, e.g. "1:4 2:5 3:6".
std::string describe(const rhi::RenderDescriptorSetDesc& desc) {
    // Ranges are written in the order they are stored, so a comparison checks their order as well
    // as their content. The type is the enum's numeric value, which means that renumbering
    // RenderDescriptorRangeType changes every expected string.
    std::string text;
    for (uint32_t i = 0; i < desc.descriptorRangesCount; i++) {
        const rhi::RenderDescriptorRange& range = desc.descriptorRanges[i];
        text += (i == 0 ? "" : " ") + std::to_string(range.binding) + ":" + std::to_string(uint32_t(range.type));
        // A range with a count of 8192 at binding 0 and type 4 becomes "0:4x8192".
        if (range.count != 1) {
            text += "x" + std::to_string(range.count);
        }
    }
    return text;
}

TEST(PipelineLayoutBuilderTest, EmptyLayoutAndPushConstants) {
    PipelineLayoutBuilder builder;
    builder.begin(false, false);
    builder.end();
    // An empty layout must give null pointers along with zero counts, not pointers to empty
    // arrays.
    EXPECT_EQ(builder.desc().pushConstantRanges, nullptr);
    EXPECT_EQ(builder.desc().pushConstantRangesCount, 0u);
    EXPECT_EQ(builder.desc().descriptorSetDescs, nullptr);
    EXPECT_EQ(builder.desc().descriptorSetDescsCount, 0u);
    EXPECT_EQ(builder.desc().rootDescriptorDescs, nullptr);

    builder.begin(true, true);
    EXPECT_TRUE(builder.isOpen());
    // The return value is the index of the new range. The third argument is its size and the
    // optional last one its offset: the second range starts at byte 16, where the 16 bytes of the
    // first end.
    EXPECT_EQ(builder.addPushConstant(0, 0, 16, rhi::RenderShaderStageFlag::COMPUTE), 0u);
    EXPECT_EQ(builder.addPushConstant(0, 0, 8, rhi::RenderShaderStageFlag::PIXEL, 16), 1u);
    builder.end();
    EXPECT_FALSE(builder.isOpen());
    const rhi::RenderPipelineLayoutDesc& desc = builder.desc();
    EXPECT_TRUE(desc.isLocal);
    EXPECT_TRUE(desc.allowInputLayout);
    ASSERT_EQ(desc.pushConstantRangesCount, 2u);
    EXPECT_EQ(desc.pushConstantRanges[1].size, 8u);
    EXPECT_EQ(desc.pushConstantRanges[1].offset, 16u);
    EXPECT_EQ(desc.pushConstantRanges[1].stageFlags, rhi::RenderShaderStageFlag::PIXEL);

    // A new layout starts from nothing.
    builder.begin(false, false);
    builder.end();
    EXPECT_EQ(builder.desc().pushConstantRangesCount, 0u);
    EXPECT_FALSE(builder.desc().isLocal);
}

TEST(PipelineLayoutBuilderTest, SetsAreCopiedWithTheirImmutableSamplers) {
    PipelineLayoutBuilder builder;
    builder.begin(false, false);
    {
        // The block ends the lives of both sets before the description is read, so a builder that
        // kept pointers to their ranges or sampler arrays would be caught here.
        const TextureSamplingDescriptorSet sampling(fakeSampler(1));
        const HistogramClearDescriptorSet clear;
        // The returned index is the set's position in descriptorSetDescs, which the checks after
        // end() rely on.
        EXPECT_EQ(builder.addDescriptorSet(sampling.desc()), 0u);
        EXPECT_EQ(builder.addDescriptorSet(clear.desc()), 1u);
    }
    // The sets are gone; the description holds the builder's own copies.
    builder.end();
    const rhi::RenderPipelineLayoutDesc& desc = builder.desc();
    ASSERT_EQ(desc.descriptorSetDescsCount, 2u);
    EXPECT_EQ(describe(desc.descriptorSetDescs[0]), "1:4 2:5 3:6");
    EXPECT_EQ(describe(desc.descriptorSetDescs[1]), "0:10");
    // Range 2 is the "3:6" of the string above, the set's only sampler. Its immutableSampler
    // points to an array of sampler pointers, hence the index 0 below.
    const rhi::RenderDescriptorRange& sampler = desc.descriptorSetDescs[0].descriptorRanges[2];
    ASSERT_NE(sampler.immutableSampler, nullptr);
    EXPECT_EQ(sampler.immutableSampler[0], fakeSampler(1));
}

TEST(DescriptorSetsTest, RasterSetWithAndWithoutRayTracing) {
    const SamplerTable linear = fakeSamplers(0);
    const SamplerTable nearest = fakeSamplers(100);
    const RasterDescriptorSet traced(linear, nearest, true);
    const RasterDescriptorSet plain(linear, nearest, false);
    // Without a device argument the class only builds its description, and there is no set to
    // return.
    EXPECT_EQ(traced.get(), nullptr);

    const std::string samplers =
        "7:6 8:6 9:6 10:6 11:6 12:6 13:6 14:6 15:6 16:6 17:6 18:6 19:6 20:6 21:6 22:6 23:6 24:6";
    const std::string rayTracingBuffers =
        "27:9 28:9 29:9 30:9 31:9 32:9 33:9 34:9 35:9 36:7 37:7 38:7 39:7 40:7 41:3 42:3 43:3 44:3";
    // Bindings 45 to 66 are 22 ranges of one type. Each ends with a space, so "67:4" is appended
    // without one.
    std::string images;
    for (uint32_t binding = 45; binding <= 66; binding++) {
        images += std::to_string(binding) + ":5 ";
    }
    // The two expected strings differ only in "26:11", the acceleration structure.
    EXPECT_EQ(describe(traced.desc()),
              "1:1 2:7 3:7 4:7 5:7 6:7 " + samplers + " 25:1 26:11 " + rayTracingBuffers + " " + images + "67:4");
    EXPECT_EQ(describe(plain.desc()),
              "1:1 2:7 3:7 4:7 5:7 6:7 " + samplers + " 25:1 " + rayTracingBuffers + " " + images + "67:4");
    // With ray tracing the bindings run from 1 to 67 without a gap, so a range's index is its
    // binding minus one: index 6 is binding 7, the first sampler, and index 23 is binding 24, the
    // last.
    EXPECT_EQ(traced.desc().descriptorRanges[6].immutableSampler[0], linear[0]);
    EXPECT_EQ(traced.desc().descriptorRanges[23].immutableSampler[0], nearest[8]);

    // Binding 26 is left out, with its index 0; every later index is one smaller.
    EXPECT_EQ(traced.accelerationStructure, 25u);
    // Index 0 also belongs to binding 1, so this field alone does not tell whether the set has an
    // acceleration structure; the ray tracing flag does.
    EXPECT_EQ(plain.accelerationStructure, 0u);
    EXPECT_EQ(traced.rtParams, plain.rtParams);
    // Binding 27 sits at index 26 after the acceleration structure and at 25 without it. Code that
    // writes descriptors has to use these fields and not fixed numbers.
    EXPECT_EQ(traced.raytracingByteAddressBuffers[0], 26u);
    EXPECT_EQ(plain.raytracingByteAddressBuffers[0], 25u);
    EXPECT_EQ(traced.gShadingPosition, plain.gShadingPosition + 1);
    EXPECT_EQ(traced.texture, plain.texture + 1);
    EXPECT_EQ(traced.count(), 67u);
    EXPECT_EQ(plain.count(), 66u);
    // Both fields lie after binding 26, so they shift together and their distance stays the same.
    EXPECT_EQ(traced.gDepth - traced.gShadingPosition, 14u);
}

TEST(DescriptorSetsTest, RangesOfEverySet) {
    // The size asked for goes to boundlessRangeSize, while the range itself keeps its declared
    // count of 8192. The string shows only the latter, so the size is checked separately.
    const TextureArrayDescriptorSet textures(4096);
    EXPECT_EQ(describe(textures.desc()), "0:4x8192");
    EXPECT_TRUE(textures.desc().lastRangeIsBoundless);
    EXPECT_EQ(textures.desc().boundlessRangeSize, 4096u);
    EXPECT_EQ(textures.boundlessSize, 4096u);
    EXPECT_EQ(textures.count, 0u);

    // The sets are held through their base class, so one loop can check classes whose constructors
    // take different arguments.
    const struct {
        const char* name;
        std::unique_ptr<DescriptorSetBuilder> set;
        const char* ranges;
    } cases[] = {
        {"FramebufferRendererDraw", std::make_unique<FramebufferRendererDrawDescriptorSet>(), "0:1 1:4 2:4"},
        {"TextureSampling", std::make_unique<TextureSamplingDescriptorSet>(fakeSampler(8)), "1:4 2:5 3:6"},
        {"HistogramAverage", std::make_unique<HistogramAverageDescriptorSet>(), "1:9 2:5"},
        {"HistogramClear", std::make_unique<HistogramClearDescriptorSet>(), "0:10"},
        {"HistogramSet", std::make_unique<HistogramSetDescriptorSet>(), "1:5"},
        {"LuminanceHistogram", std::make_unique<LuminanceHistogramDescriptorSet>(), "1:4 2:10"},
        {"RaytracingFlow", std::make_unique<RaytracingFlowDescriptorSet>(fakeSampler(8)), "0:1 1:4 2:4 3:4 4:6"},
        {"WorkloadDrawData", std::make_unique<WorkloadDrawDataDescriptorSet>(),
         "1:2 2:2 3:2 4:2 5:7 6:7 7:7 8:8 9:8 10:8"},
        {"RaytracingCompose", std::make_unique<RaytracingComposeDescriptorSet>(fakeSampler(8)),
         "0:6 1:4 2:4 3:4 4:4 5:4 6:4 7:4"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(describe(c.set->desc()), c.ranges) << c.name;
        EXPECT_FALSE(c.set->desc().lastRangeIsBoundless) << c.name;
    }
    // The fields are range indices, not bindings: this set's bindings start at 1, so index 4 is
    // binding 5 and index 9 is binding 10.
    const WorkloadDrawDataDescriptorSet drawData;
    EXPECT_EQ(drawData.worldMats, 4u);
    EXPECT_EQ(drawData.dstVel, 9u);
}

TEST(RasterLayoutTest, RasterAndResolveLayouts) {
    PipelineLayoutBuilder builder;
    buildRasterLayout(builder, RasterLayoutKind::Raster, fakeSamplers(0), fakeSamplers(100), false);
    const rhi::RenderPipelineLayoutDesc& raster = builder.desc();
    EXPECT_TRUE(raster.allowInputLayout);
    ASSERT_EQ(raster.pushConstantRangesCount, 1u);
    // One range of 64 bytes serves both the vertex and the pixel stage.
    EXPECT_EQ(raster.pushConstantRanges[0].size, 64u);
    EXPECT_EQ(raster.pushConstantRanges[0].stageFlags,
              rhi::RenderShaderStageFlag::VERTEX | rhi::RenderShaderStageFlag::PIXEL);
    ASSERT_EQ(raster.descriptorSetDescsCount, 4u);
    // Without ray tracing set 0 has 66 ranges; the resolve layout below is built with it and has
    // 67.
    EXPECT_EQ(raster.descriptorSetDescs[0].descriptorRangesCount, 66u);
    EXPECT_EQ(describe(raster.descriptorSetDescs[1]), "0:4x8192");
    EXPECT_EQ(describe(raster.descriptorSetDescs[2]), "0:4x8192");
    EXPECT_TRUE(raster.descriptorSetDescs[2].lastRangeIsBoundless);
    EXPECT_EQ(describe(raster.descriptorSetDescs[3]), "0:1 1:4 2:4");
    // The samplers of set 0 outlive the sets the builder copied them from.
    EXPECT_EQ(raster.descriptorSetDescs[0].descriptorRanges[6].immutableSampler[0], fakeSampler(0));

    // The same builder is filled again, so this also checks that the input layout flag and the
    // push constant of the raster layout do not carry over.
    buildRasterLayout(builder, RasterLayoutKind::RaytracingResolve, fakeSamplers(0), fakeSamplers(100), true);
    EXPECT_FALSE(builder.desc().allowInputLayout);
    EXPECT_EQ(builder.desc().pushConstantRangesCount, 0u);
    EXPECT_EQ(builder.desc().descriptorSetDescs[0].descriptorRangesCount, 67u);
}

} // namespace
} // namespace RO64
