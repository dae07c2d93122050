// Barrier targets, graphics pipeline states, present calls and adapter choice.

#include "rhi/d3d12/adapter_choice.h"
#include "rhi/d3d12/barrier_rules.h"
#include "rhi/d3d12/graphics_pipeline_builder.h"
#include "rhi/d3d12/present_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace rhi {
namespace {

namespace Stage = RenderBarrierStage;
namespace Access = RenderBufferAccess;
namespace BufferFlag = RenderBufferFlag;

// Each row gives stages, access and buffer flags with the one state expected for them. The rows
// also fix which rule wins: the acceleration structure flag beats a copy write (row 0), and vertex
// beats index when a buffer has both (row 7). Combinations without a state of their own fall back
// to COMMON, such as copy together with compute (row 3), a shader write without the unordered
// access flag (row 6) and a plain compute read (row 10).
TEST(D3D12Barriers, BufferTargets) {
    // Direct3D 12 has separate read states for pixel shaders and for the other stages, so a buffer
    // read by graphics and compute needs both bits.
    const D3D12_RESOURCE_STATES shaderRead =
        D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE;
    const struct {
        RenderBarrierStages stages;
        RenderBufferAccessBits access;
        RenderBufferFlags flags;
        D3D12_RESOURCE_STATES target;
    } cases[] = {
        {Stage::COPY, Access::WRITE, BufferFlag::ACCELERATION_STRUCTURE,
         D3D12_RESOURCE_STATE_RAYTRACING_ACCELERATION_STRUCTURE},
        {Stage::COPY, Access::WRITE, BufferFlag::UNORDERED_ACCESS, D3D12_RESOURCE_STATE_COPY_DEST},
        {Stage::COPY, Access::READ, 0, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {Stage::COPY | Stage::COMPUTE, Access::READ, 0, D3D12_RESOURCE_STATE_COMMON},
        {Stage::COMPUTE, Access::READ | Access::WRITE, BufferFlag::UNORDERED_ACCESS,
         D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
        {Stage::GRAPHICS | Stage::COMPUTE, Access::READ, 0, shaderRead},
        {Stage::GRAPHICS | Stage::COMPUTE, Access::WRITE, 0, D3D12_RESOURCE_STATE_COMMON},
        {Stage::GRAPHICS, Access::READ, BufferFlag::VERTEX | BufferFlag::INDEX,
         D3D12_RESOURCE_STATE_VERTEX_AND_CONSTANT_BUFFER},
        {Stage::GRAPHICS, Access::READ, BufferFlag::INDEX, D3D12_RESOURCE_STATE_INDEX_BUFFER},
        {Stage::GRAPHICS, Access::READ, BufferFlag::STORAGE, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {Stage::COMPUTE, Access::READ, 0, D3D12_RESOURCE_STATE_COMMON},
    };
    // The rows have no names, so the index is streamed into the message: a failure prints the row,
    // counted from 0.
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(bufferBarrierTarget(cases[i].stages, cases[i].access, cases[i].flags), cases[i].target) << i;
    }
}

// For SHADER_READ the stages pick the state: graphics gives the pixel bit, compute the non-pixel
// bit, both together give both. For GENERAL the flag decides: UNORDERED_ACCESS gives the unordered
// access state, STORAGE alone gives COMMON. DEPTH_READ carries both shader read bits although only
// graphics is named, so a depth texture can be tested against and sampled in one state. PRESENT
// and COMMON are the same value in Direct3D 12, so the last two rows expect equal numbers.
TEST(D3D12Barriers, TextureTargets) {
    using L = RenderTextureLayout;
    const struct {
        RenderBarrierStages stages;
        L layout;
        RenderTextureFlags flags;
        D3D12_RESOURCE_STATES target;
    } cases[] = {
        {Stage::COMPUTE, L::GENERAL, RenderTextureFlag::UNORDERED_ACCESS, D3D12_RESOURCE_STATE_UNORDERED_ACCESS},
        {Stage::COMPUTE, L::GENERAL, RenderTextureFlag::STORAGE, D3D12_RESOURCE_STATE_COMMON},
        {Stage::GRAPHICS, L::SHADER_READ, 0, D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {Stage::COMPUTE, L::SHADER_READ, 0, D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE},
        {Stage::GRAPHICS | Stage::COMPUTE, L::SHADER_READ, 0,
         D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE | D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {Stage::GRAPHICS, L::COLOR_WRITE, 0, D3D12_RESOURCE_STATE_RENDER_TARGET},
        {Stage::GRAPHICS, L::DEPTH_WRITE, 0, D3D12_RESOURCE_STATE_DEPTH_WRITE},
        {Stage::GRAPHICS, L::DEPTH_READ, 0,
         D3D12_RESOURCE_STATE_DEPTH_READ | D3D12_RESOURCE_STATE_NON_PIXEL_SHADER_RESOURCE |
             D3D12_RESOURCE_STATE_PIXEL_SHADER_RESOURCE},
        {Stage::COPY, L::COPY_SOURCE, 0, D3D12_RESOURCE_STATE_COPY_SOURCE},
        {Stage::COPY, L::COPY_DEST, 0, D3D12_RESOURCE_STATE_COPY_DEST},
        {Stage::COPY, L::RESOLVE_SOURCE, 0, D3D12_RESOURCE_STATE_RESOLVE_SOURCE},
        {Stage::COPY, L::RESOLVE_DEST, 0, D3D12_RESOURCE_STATE_RESOLVE_DEST},
        {Stage::GRAPHICS, L::PRESENT, 0, D3D12_RESOURCE_STATE_PRESENT},
        {Stage::GRAPHICS, L::UNKNOWN, 0, D3D12_RESOURCE_STATE_COMMON},
    };
    for (size_t i = 0; i < std::size(cases); i++) {
        EXPECT_EQ(textureBarrierTarget(cases[i].stages, cases[i].layout, cases[i].flags), cases[i].target) << i;
    }
}

// The first argument stands for a copy queue, the next two are the old and new state, and the last
// one decides whether an unchanged unordered access state still needs a barrier.
TEST(D3D12Barriers, WhatIsRecorded) {
    const auto rt = D3D12_RESOURCE_STATE_RENDER_TARGET;
    const auto uav = D3D12_RESOURCE_STATE_UNORDERED_ACCESS;
    EXPECT_EQ(barrierKind(false, D3D12_RESOURCE_STATE_COMMON, rt, false), BarrierKind::TRANSITION);
    // A transition needs two different states, so work that stays in the unordered access state is
    // ordered by a UAV barrier instead.
    EXPECT_EQ(barrierKind(false, uav, uav, true), BarrierKind::UAV);
    EXPECT_EQ(barrierKind(false, uav, uav, false), BarrierKind::NONE);
    // A copy queue records no barriers; the caller only notes the new state.
    EXPECT_EQ(barrierKind(true, D3D12_RESOURCE_STATE_COMMON, rt, false), BarrierKind::NONE);
    // The copy queue rule comes first: the same states and flag gave a UAV barrier above.
    EXPECT_EQ(barrierKind(true, uav, uav, true), BarrierKind::NONE);
}

// Builds one description that touches many fields and reads the Direct3D 12 state back, then
// changes only the topology and builds again with the same builder, which shows that values of the
// first build do not linger.
TEST(D3D12GraphicsPipelines, StateFromTheDescription) {
    RenderGraphicsPipelineDesc desc;
    desc.primitiveTopology = RenderPrimitiveTopology::TRIANGLE_STRIP;
    desc.cullMode = RenderCullMode::BACK;
    desc.frontFace = RenderFrontFace::COUNTER_CLOCKWISE;
    desc.renderTargetCount = 2;
    desc.renderTargetFormat[0] = RenderFormat::B8G8R8A8_UNORM;
    desc.renderTargetFormat[1] = RenderFormat::R16G16B16A16_FLOAT;
    desc.renderTargetBlend[0].blendEnabled = true;
    desc.renderTargetBlend[0].srcBlend = RenderBlend::SRC1_COLOR;
    desc.renderTargetBlend[0].dstBlend = RenderBlend::INV_SRC_ALPHA;
    desc.depthTargetFormat = RenderFormat::D32_FLOAT_S8X24_UINT;
    desc.depthEnabled = true;
    desc.depthFunction = RenderComparisonFunction::GREATER_EQUAL;
    desc.multisampling.sampleCount = 4;
    const RenderInputSlot slots[] = {{0, 16, RenderInputSlotClassification::PER_VERTEX_DATA},
                                     {1, 8, RenderInputSlotClassification::PER_INSTANCE_DATA}};
    // The fifth value of an element is its slot, so POSITION reads from slot 0 and TEXCOORD from
    // slot 1. The element takes its input class from that slot, which is checked below.
    const RenderInputElement elements[] = {{"POSITION", 0, 0, RenderFormat::R32G32B32A32_FLOAT, 0, 0},
                                           {"TEXCOORD", 1, 1, RenderFormat::R32G32_FLOAT, 1, 0}};
    desc.inputSlots = slots;
    desc.inputSlotsCount = 2;
    desc.inputElements = elements;
    desc.inputElementsCount = 2;
    GraphicsPipelineBuilder builder;
    ASSERT_TRUE(builder.build(desc, nullptr));
    const D3D12_GRAPHICS_PIPELINE_STATE_DESC& state = builder.description();
    // In a strip the index 0xFFFF ends one strip and begins the next. A list needs no such mark,
    // so the second build expects it disabled.
    EXPECT_EQ(state.IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_0xFFFF);
    // The pipeline state holds only the broad class, here triangles. Whether they form a strip or
    // a list is set on the command list, so the builder reports the exact topology separately.
    EXPECT_EQ(state.PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE);
    EXPECT_EQ(builder.topology(), D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    EXPECT_EQ(state.RasterizerState.CullMode, D3D12_CULL_MODE_BACK);
    EXPECT_TRUE(state.RasterizerState.FrontCounterClockwise);
    EXPECT_EQ(state.NumRenderTargets, 2u);
    EXPECT_EQ(state.RTVFormats[0], DXGI_FORMAT_B8G8R8A8_UNORM);
    EXPECT_EQ(state.BlendState.RenderTarget[0].SrcBlend, D3D12_BLEND_SRC1_COLOR);
    EXPECT_EQ(state.BlendState.RenderTarget[0].DestBlend, D3D12_BLEND_INV_SRC_ALPHA);
    EXPECT_EQ(state.DSVFormat, DXGI_FORMAT_D32_FLOAT_S8X24_UINT);
    EXPECT_EQ(state.DepthStencilState.DepthFunc, D3D12_COMPARISON_FUNC_GREATER_EQUAL);
    // The description turns on the depth test but says nothing about depth writes, so testing
    // alone must not enable writing.
    EXPECT_EQ(state.DepthStencilState.DepthWriteMask, D3D12_DEPTH_WRITE_MASK_ZERO);
    EXPECT_EQ(state.SampleDesc.Count, 4u);
    // The description has no sample mask to copy. A mask left at zero would switch off every
    // sample and nothing would be drawn.
    EXPECT_EQ(state.SampleMask, 0xFFFFFFFFu);
    // Stops the test here on a wrong count, since the next lines index both elements.
    ASSERT_EQ(state.InputLayout.NumElements, 2u);
    EXPECT_EQ(state.InputLayout.pInputElementDescs[0].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA);
    EXPECT_EQ(state.InputLayout.pInputElementDescs[1].InputSlotClass, D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA);
    // Rate 1 moves to the next element with every instance; Direct3D 12 asks for 0 on per-vertex
    // elements.
    EXPECT_EQ(state.InputLayout.pInputElementDescs[1].InstanceDataStepRate, 1u);

    desc.primitiveTopology = RenderPrimitiveTopology::LINE_LIST;
    ASSERT_TRUE(builder.build(desc, nullptr));
    EXPECT_EQ(builder.description().IBStripCutValue, D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED);
    EXPECT_EQ(builder.description().PrimitiveTopologyType, D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE);
}

// A refused description makes build return false and prints one exact line to stderr. The number
// in the line is the raw enum value, 0 for the unknown cull mode and 6 for the triangle fan. Each
// row spoils one field and keeps the other valid, so it is clear which check refused it.
TEST(D3D12GraphicsPipelines, RefusedDescriptions) {
    const struct {
        RenderCullMode cull;
        RenderPrimitiveTopology topology;
        const char* line;
    } cases[] = {
        {RenderCullMode::UNKNOWN, RenderPrimitiveTopology::TRIANGLE_LIST,
         "createGraphicsPipeline refused: Direct3D 12 has no cull mode 0.\n"},
        {RenderCullMode::NONE, RenderPrimitiveTopology::TRIANGLE_FAN,
         "createGraphicsPipeline refused: Direct3D 12 has no topology 6.\n"},
    };
    for (const auto& c : cases) {
        RenderGraphicsPipelineDesc desc;
        desc.cullMode = c.cull;
        desc.primitiveTopology = c.topology;
        GraphicsPipelineBuilder builder;
        // GetCapturedStderr ends the capture begun here. GoogleTest allows one stderr capture at a
        // time, so the two must stay paired in each round.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(builder.build(desc, nullptr));
        EXPECT_EQ(testing::internal::GetCapturedStderr(), c.line);
    }
}

// 64 is DXGI's frame latency waitable object flag and 2048 its allow-tearing flag, so 2112 is
// both. In the table the interval is 1 only with vsync and no present wait. The tearing flag
// appears only when vsync is off and the swap chain was made with tearing, as DXGI accepts it only
// with interval 0.
TEST(D3D12Present, FlagsAndIntervals) {
    EXPECT_EQ(swapChainFlags(true), 2112u);
    EXPECT_EQ(swapChainFlags(false), 64u);
    const struct {
        bool vsync;
        bool presentWait;
        bool tearing;
        uint32_t interval;
        uint32_t flags;
    } cases[] = {
        {true, false, true, 1, 0},
        {true, true, true, 0, 0},
        {false, false, true, 0, PresentFlagAllowTearing},
        {false, true, true, 0, PresentFlagAllowTearing},
        {false, false, false, 0, 0},
    };
    for (const auto& c : cases) {
        const PresentCall call = presentCall(c.vsync, c.presentWait, swapChainFlags(c.tearing));
        EXPECT_EQ(call.syncInterval, c.interval) << c.vsync << c.presentWait << c.tearing;
        EXPECT_EQ(call.flags, c.flags) << c.vsync << c.presentWait << c.tearing;
    }
}

// The adapter with the most memory wins and a tie keeps the earlier one, so two of 512 give index
// 0. A preferred name beats memory and ends the search: B with 256 wins over A with 4096, and the
// second B with 8192 is never offered, which makes the offered count 2. A name that matches
// nothing, Z here, falls back to memory.
TEST(D3D12AdapterChoice, MemoryThenPreferredName) {
    struct Adapter {
        std::string name;
        uint64_t memory;
    };
    const struct {
        std::string preferred;
        std::vector<Adapter> adapters;
        int chosen;
        int offered;  // adapters offered before the choice finished
    } cases[] = {
        {"", {{"A", 512}, {"B", 512}}, 0, 2},
        {"", {{"A", 256}, {"B", 1024}, {"C", 512}}, 1, 3},
        {"B", {{"A", 4096}, {"B", 256}, {"B", 8192}}, 1, 2},
        {"Z", {{"A", 256}, {"B", 1024}}, 1, 2},
    };
    for (const auto& c : cases) {
        AdapterChoice choice(c.preferred);
        int chosen = -1;
        int offered = 0;
        // finished() is asked before each offer. A true result from offer replaces the choice so
        // far, so the last index taken is the answer.
        for (size_t i = 0; i < c.adapters.size() && !choice.finished(); i++) {
            offered++;
            if (choice.offer(c.adapters[i].name, c.adapters[i].memory)) {
                chosen = int(i);
            }
        }
        EXPECT_EQ(chosen, c.chosen) << c.preferred;
        EXPECT_EQ(offered, c.offered) << c.preferred;
    }
    // With no adapter offered nothing counts as taken, even for an empty preferred name.
    EXPECT_FALSE(AdapterChoice("").anyTaken());
}

} // namespace
} // namespace rhi
