// Descriptor runs, set layouts and root signatures: where each descriptor lives and which
// root parameter binds it.

#include "rhi/d3d12/d3d12_sampler.h"
#include "rhi/d3d12/descriptor_run_allocator.h"
#include "rhi/d3d12/descriptor_set_layout.h"
#include "rhi/d3d12/root_signature_builder.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace rhi {
namespace {

using T = RenderDescriptorRangeType;

// Only the pointer to the sampler array is kept, so the array must outlive the range and hold one
// entry for each of count.
RenderDescriptorRange range(T type, uint32_t count, uint32_t binding = 0, const RenderSampler** samplers = nullptr) {
    RenderDescriptorRange result;
    result.type = type;
    result.count = count;
    result.binding = binding;
    result.immutableSampler = samplers;
    return result;
}

// The result points into the caller's vector. The tests therefore keep their ranges in a named
// variable, as a temporary would be gone before the description is used.
RenderDescriptorSetDesc setDesc(const std::vector<RenderDescriptorRange>& ranges, bool boundless = false,
                                uint32_t boundlessSize = 0) {
    RenderDescriptorSetDesc desc;
    desc.descriptorRanges = ranges.data();
    desc.descriptorRangesCount = uint32_t(ranges.size());
    desc.lastRangeIsBoundless = boundless;
    desc.boundlessRangeSize = boundlessSize;
    return desc;
}

// A full heap and a request for nothing both give Invalid. free takes just the offset, so the
// allocator itself remembers that the run at 0 was 64 long.
TEST(D3D12DescriptorRuns, WholeHeapThenNothing) {
    DescriptorRunAllocator runs(64);
    EXPECT_EQ(runs.allocate(64), 0u);
    EXPECT_EQ(runs.allocate(1), DescriptorRunAllocator::Invalid);
    EXPECT_EQ(runs.allocate(0), DescriptorRunAllocator::Invalid);
    runs.free(0);
    EXPECT_EQ(runs.freeCount(), 64u);
}

// Freeing the outer two of three runs of 10 leaves two free runs with the middle one between them.
// Freeing the middle run must join it on both sides, as only a single run of 30 can serve the last
// request.
TEST(D3D12DescriptorRuns, FreedNeighboursMerge) {
    DescriptorRunAllocator runs(30);
    const uint32_t first = runs.allocate(10);
    const uint32_t second = runs.allocate(10);
    const uint32_t third = runs.allocate(10);
    runs.free(first);
    runs.free(third);
    EXPECT_EQ(runs.freeRunCount(), 2u);
    runs.free(second);
    EXPECT_EQ(runs.freeRunCount(), 1u);
    EXPECT_EQ(runs.allocate(30), 0u);
}

TEST(D3D12DescriptorRuns, SmallestRunThatFits) {
    // Free runs of 8 (at 0) and 16 (at 16), kept apart by allocations.
    DescriptorRunAllocator runs(40);
    const uint32_t eight = runs.allocate(8);
    runs.allocate(8);
    const uint32_t sixteen = runs.allocate(16);
    // Fills the heap to exactly 40. Without it the freed run of 16 would merge with the 8 behind
    // it into a run of 24.
    runs.allocate(8);
    runs.free(eight);
    runs.free(sixteen);
    EXPECT_EQ(runs.allocate(8), eight);
    // 9 does not fit the run of 8, which is taken by now anyway, so the run of 16 is split and 16
    // - 9 = 7 remain.
    EXPECT_EQ(runs.allocate(9), sixteen);
    EXPECT_EQ(runs.freeCount(), 7u);
}

// Checks the choice of run at larger sizes. With 500 and 300 free, a request for 280 takes the 300
// and leaves 20, while 400 only fits the 500 and leaves 100. The request for 20 then takes the
// exact remainder rather than cutting into the 100.
TEST(D3D12DescriptorRuns, LongRunsBestFitAndStrayFrees) {
    DescriptorRunAllocator runs(2000);
    const uint32_t longer = runs.allocate(500);
    runs.allocate(1);
    const uint32_t shorter = runs.allocate(300);
    runs.allocate(1);
    // 802 is 500 + 1 + 300 + 1, so this takes the whole rest and the two runs freed next are the
    // only free ones.
    runs.allocate(2000 - 802);
    runs.free(longer);
    runs.free(shorter);
    EXPECT_EQ(runs.allocate(280), shorter);
    EXPECT_EQ(runs.allocate(400), longer);
    EXPECT_EQ(runs.allocate(20), shorter + 280);  // the rest of the shorter run, now an exact fit
    const uint32_t before = runs.freeCount();
    // Only this first free counts: it returns the 400 taken at this offset, so the free count
    // rises from 100 to 500. The three after it name no allocated run and must change nothing.
    runs.free(longer);
    runs.free(longer);         // twice
    runs.free(longer + 1);     // inside a run
    runs.free(5000);           // past the heap
    EXPECT_EQ(runs.freeCount(), before + 400);
}

// Each thread makes 2000 allocations of two descriptors, frees every second one at once and keeps
// 1000. That leaves 8 * 1000 * 2 = 16000 taken out of 65536, so the heap has ample room and no
// request should fail.
TEST(D3D12DescriptorRuns, EightThreadsNeverShareADescriptor) {
    DescriptorRunAllocator runs(65536);
    // Sized before the threads start, and each thread appends only to its own entry, so this
    // bookkeeping needs no lock.
    std::vector<std::vector<uint32_t>> taken(8);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; t++) {
        threads.emplace_back([&runs, &taken, t] {
            for (int i = 0; i < 2000; i++) {
                const uint32_t offset = runs.allocate(2);
                if (i % 2 == 0) {
                    runs.free(offset);
                } else {
                    taken[t].push_back(offset);
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    std::vector<bool> used(65536, false);
    for (const auto& offsets : taken) {
        for (uint32_t offset : offsets) {
            // Must come before the lookup below, since Invalid is not an index into used.
            ASSERT_NE(offset, DescriptorRunAllocator::Invalid);
            // Both descriptors of the pair are checked, so runs that overlap by just one are found
            // too.
            ASSERT_FALSE(used[offset] || used[offset + 1]);
            used[offset] = used[offset + 1] = true;
        }
    }
    EXPECT_EQ(runs.freeCount(), 65536u - 8 * 1000 * 2);
}

// Indices run through the ranges in order, while positions are counted separately for views and
// samplers, because Direct3D 12 keeps samplers in a heap of their own. The sampler is therefore
// index 3 but position 0, and the two textures follow the constant buffer at positions 1 and 2.
TEST(D3D12DescriptorLayout, ViewsAndSamplersInTheirRuns) {
    const std::vector<RenderDescriptorRange> ranges = {range(T::CONSTANT_BUFFER, 1), range(T::TEXTURE, 2),
                                                       range(T::SAMPLER, 1)};
    const DescriptorSetLayout layout(setDesc(ranges));
    EXPECT_EQ(layout.viewCount(), 3u);
    EXPECT_EQ(layout.samplerCount(), 1u);
    const struct {
        uint32_t index;
        T type;
        DescriptorHeapKind kind;
        uint32_t position;
    } cases[] = {{0, T::CONSTANT_BUFFER, DescriptorHeapKind::VIEW, 0},
                 {1, T::TEXTURE, DescriptorHeapKind::VIEW, 1},
                 {2, T::TEXTURE, DescriptorHeapKind::VIEW, 2},
                 {3, T::SAMPLER, DescriptorHeapKind::SAMPLER, 0}};
    for (const auto& c : cases) {
        const DescriptorSlot slot = layout.slot(c.index);
        ASSERT_TRUE(slot.valid) << c.index;
        EXPECT_EQ(slot.type, c.type) << c.index;
        EXPECT_EQ(slot.kind, c.kind) << c.index;
        EXPECT_EQ(slot.position, c.position) << c.index;
    }
    // Past a set without a boundless range there is nothing to write: the index would reach
    // into the next set's run.
    EXPECT_FALSE(layout.slot(4).valid);
}

// The boundless size replaces the last range's own count of 1: with one constant buffer in front,
// 1 + 8192 = 8193 views, and the last valid index is 8192.
TEST(D3D12DescriptorLayout, BoundlessLastRange) {
    const std::vector<RenderDescriptorRange> ranges = {range(T::CONSTANT_BUFFER, 1), range(T::TEXTURE, 1)};
    const DescriptorSetLayout large(setDesc(ranges, true, 8192));
    EXPECT_EQ(large.viewCount(), 8193u);
    EXPECT_EQ(large.slot(1 + 5).position, 1u + 5);
    EXPECT_TRUE(large.slot(8192).valid);
    EXPECT_FALSE(large.slot(8193).valid);
    // A boundless range of size 0 still holds one descriptor, as on Vulkan.
    const DescriptorSetLayout empty(setDesc(ranges, true, 0));
    EXPECT_EQ(empty.viewCount(), 2u);
    EXPECT_TRUE(empty.slot(1).valid);
    EXPECT_FALSE(empty.slot(2).valid);
}

// Immutable samplers become static samplers of the root signature, so they need no descriptor in a
// heap. They still use up indices: the texture is 0, the two samplers are 1 and 2 with no valid
// slot, and the last texture is index 3.
TEST(D3D12DescriptorLayout, ImmutableSamplersTakeNoPlace) {
    const D3D12Sampler sampler{RenderSamplerDesc()};
    const RenderSampler* samplers[] = {&sampler, &sampler};
    const std::vector<RenderDescriptorRange> ranges = {range(T::TEXTURE, 1), range(T::SAMPLER, 2, 4, samplers),
                                                       range(T::TEXTURE, 1, 1)};
    const DescriptorSetLayout layout(setDesc(ranges));
    EXPECT_EQ(layout.viewCount(), 2u);
    EXPECT_EQ(layout.samplerCount(), 0u);
    EXPECT_FALSE(layout.slot(1).valid);
    EXPECT_FALSE(layout.slot(2).valid);
    // The texture after the samplers is the run's second view, as the root signature's table
    // places it.
    EXPECT_EQ(layout.slot(3).position, 1u);

    // The same set goes through the root signature builder, because the two must agree: the layout
    // says where a descriptor is written and the table offset says where the shader reads it.
    RenderPipelineLayoutDesc desc;
    const RenderDescriptorSetDesc set = setDesc(ranges);
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    RootSignatureBuilder builder;
    ASSERT_TRUE(builder.build(desc));
    const D3D12_ROOT_PARAMETER& table = builder.parameters()[0];
    ASSERT_EQ(table.DescriptorTable.NumDescriptorRanges, 2u);
    EXPECT_EQ(table.DescriptorTable.pDescriptorRanges[1].OffsetInDescriptorsFromTableStart, 1u);
}

// Expects the push constants first (0 and 1), then the set's view table (2) and sampler table (3),
// then the root descriptor (4). The bindings must report these same indices.
TEST(D3D12RootSignature, ParameterOrder) {
    // The fourth value is the size in bytes, and root constants are counted in 32-bit words: 16
    // bytes make 4, and 6 bytes round up to 2.
    const RenderPushConstantRange pushes[] = {{0, 0, 0, 16, 0}, {1, 0, 0, 6, 0}};
    const std::vector<RenderDescriptorRange> ranges = {range(T::CONSTANT_BUFFER, 1), range(T::TEXTURE, 2, 1),
                                                       range(T::SAMPLER, 1)};
    const RenderDescriptorSetDesc set = setDesc(ranges);
    const RenderRootDescriptorDesc rootDescriptor = {3, 2, RenderRootDescriptorType::SHADER_RESOURCE};
    RenderPipelineLayoutDesc desc;
    desc.pushConstantRanges = pushes;
    desc.pushConstantRangesCount = 2;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    desc.rootDescriptorDescs = &rootDescriptor;
    desc.rootDescriptorDescsCount = 1;
    desc.allowInputLayout = true;
    RootSignatureBuilder builder;
    ASSERT_TRUE(builder.build(desc));
    const std::vector<D3D12_ROOT_PARAMETER>& parameters = builder.parameters();
    ASSERT_EQ(parameters.size(), 5u);
    EXPECT_EQ(parameters[0].ParameterType, D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS);
    EXPECT_EQ(parameters[0].Constants.Num32BitValues, 4u);
    EXPECT_EQ(parameters[1].Constants.Num32BitValues, 2u);  // 6 bytes
    EXPECT_EQ(parameters[1].Constants.ShaderRegister, 1u);
    ASSERT_EQ(parameters[2].ParameterType, D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE);
    ASSERT_EQ(parameters[2].DescriptorTable.NumDescriptorRanges, 2u);
    // A root parameter holds only a pointer to its ranges, so they have to be read while the
    // builder that owns them is alive.
    const D3D12_DESCRIPTOR_RANGE* views = parameters[2].DescriptorTable.pDescriptorRanges;
    EXPECT_EQ(views[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_CBV);
    EXPECT_EQ(views[0].OffsetInDescriptorsFromTableStart, 0u);
    EXPECT_EQ(views[1].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SRV);
    EXPECT_EQ(views[1].NumDescriptors, 2u);
    EXPECT_EQ(views[1].BaseShaderRegister, 1u);
    // The one constant buffer fills offset 0, so the two textures begin at 1, matching the
    // positions a set layout gives.
    EXPECT_EQ(views[1].OffsetInDescriptorsFromTableStart, 1u);
    EXPECT_EQ(parameters[3].DescriptorTable.pDescriptorRanges[0].RangeType, D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER);
    EXPECT_EQ(parameters[4].ParameterType, D3D12_ROOT_PARAMETER_TYPE_SRV);
    EXPECT_EQ(parameters[4].Descriptor.RegisterSpace, 2u);

    const RootSignatureBindings& bindings = builder.bindings();
    EXPECT_EQ(bindings.viewTableIndices, std::vector<uint32_t>{2});
    EXPECT_EQ(bindings.samplerTableIndices, std::vector<uint32_t>{3});
    ASSERT_EQ(bindings.rootDescriptors.size(), 1u);
    EXPECT_EQ(bindings.rootDescriptors[0].parameterIndex, 4u);
    EXPECT_EQ(bindings.parameterCount, 5u);
    // Compared as a whole, not bit by bit, so an extra flag would fail as well.
    EXPECT_EQ(builder.description().Flags, D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
}

// Set 0 has samplers only, so there is one table and both of its indices name it. Set 1 has static
// samplers and a boundless texture range, so it needs just a view table, which becomes parameter
// 1.
TEST(D3D12RootSignature, SetsOfOneKindAndBoundlessRanges) {
    const D3D12Sampler sampler{RenderSamplerDesc()};
    const RenderSampler* samplers[] = {&sampler, &sampler};
    const std::vector<RenderDescriptorRange> samplerOnly = {range(T::SAMPLER, 2)};
    const std::vector<RenderDescriptorRange> withStatics = {range(T::SAMPLER, 2, 4, samplers),
                                                            range(T::TEXTURE, 1)};
    const RenderDescriptorSetDesc sets[] = {setDesc(samplerOnly), setDesc(withStatics, true, 100)};
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = sets;
    desc.descriptorSetDescsCount = 2;
    desc.isLocal = true;
    RootSignatureBuilder builder;
    ASSERT_TRUE(builder.build(desc));
    const RootSignatureBindings& bindings = builder.bindings();
    EXPECT_EQ(bindings.viewTableIndices[0], bindings.samplerTableIndices[0]);
    EXPECT_EQ(bindings.viewTableIndices[1], 1u);
    const D3D12_DESCRIPTOR_RANGE& boundless = builder.parameters()[1].DescriptorTable.pDescriptorRanges[0];
    // UINT_MAX marks an unbounded range in Direct3D 12. The size of 100 given for the set does not
    // appear in the root signature.
    EXPECT_EQ(boundless.NumDescriptors, UINT_MAX);
    // The register space is the index of the set, here 1, and the static samplers of the set share
    // it.
    EXPECT_EQ(boundless.RegisterSpace, 1u);
    ASSERT_EQ(builder.staticSamplers().size(), 2u);
    // Each sampler of a range takes the next register from the range's binding, so two at binding
    // 4 get 4 and 5.
    EXPECT_EQ(builder.staticSamplers()[0].ShaderRegister, 4u);
    EXPECT_EQ(builder.staticSamplers()[1].ShaderRegister, 5u);
    EXPECT_EQ(builder.staticSamplers()[1].RegisterSpace, 1u);
    EXPECT_EQ(builder.description().Flags, D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
}

// A refusal returns false and prints a line that names the exact sampler, range and set, or the
// root descriptor, by index. One builder serves both cases, so a refused build must not stop it
// from judging the next description.
TEST(D3D12RootSignature, RefusesWhatItCannotDescribe) {
    const RenderSampler* missing[] = {nullptr};
    const std::vector<RenderDescriptorRange> ranges = {range(T::SAMPLER, 1, 0, missing)};
    const RenderDescriptorSetDesc set = setDesc(ranges);
    RenderPipelineLayoutDesc desc;
    desc.descriptorSetDescs = &set;
    desc.descriptorSetDescsCount = 1;
    RootSignatureBuilder builder;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(builder.build(desc));
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "createPipelineLayout refused: immutable sampler 0 of range 0 in set 0 is null.\n");

    const RenderRootDescriptorDesc unknown = {0, 0, RenderRootDescriptorType::UNKNOWN};
    // A fresh description without sets, so the null sampler cannot be what is refused this time.
    RenderPipelineLayoutDesc rootOnly;
    rootOnly.rootDescriptorDescs = &unknown;
    rootOnly.rootDescriptorDescsCount = 1;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(builder.build(rootOnly));
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "createPipelineLayout refused: root descriptor 0 has kind 0.\n");
}

} // namespace
} // namespace rhi
