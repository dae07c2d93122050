/*
 * Exercises the per-frame record of drawing work: framebuffer pairs hold projections, projections
 * hold draw calls, and shared arrays hold the vertex and transform data. The tests fill these by
 * hand, then check how pairs are reused, which ones may be presented, and how sizes, resets and
 * buffer growth behave. Storage outlives a reset, so separate counters tell how much of it is in
 * use. The buffer tests run on a recording device, whose list of live buffers shows what was
 * created and released.
 */
#include "ro64/hle/workload/workload.h"

#include <gtest/gtest.h>

#include "ro64/common/math/matrix_builders.h"
#include "tests/support/recording_rhi/recording_device.h"

namespace {

using namespace RO64;

// The result of adding a pair is true when a new one is started and false when the current one is
// taken over. The index is 0 both with no pair and with one, so the pair count is what tells these
// apart.
TEST(Workload, EmptyPairsAreReused) {
    Workload workload;
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);

    // Nothing drawn into the first image: the pair takes the next one.
    EXPECT_FALSE(workload.addFramebufferPair(0x300000, 0, 3, 640, 0x200000));
    EXPECT_EQ(workload.framebufferPairCount, 1u);
    EXPECT_EQ(workload.currentFramebufferPair().colorAddress, 0x300000u);
    EXPECT_EQ(workload.currentFramebufferPair().colorSiz, 3);

    // An operation keeps it.
    workload.currentFramebufferPair().framebufferOperations.push_back(WriteChanges{0x300000, 1});
    EXPECT_TRUE(workload.addFramebufferPair(0x100000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 1u);
    EXPECT_TRUE(workload.currentFramebufferPair().framebufferOperations.empty());

    // A pair that was finished empty and is reused must be finished again.
    workload.finishedPairCount = 2;
    EXPECT_TRUE(workload.allPairsFinished());
    EXPECT_FALSE(workload.addFramebufferPair(0x400000, 0, 2, 320, 0x200000));
    EXPECT_EQ(workload.finishedPairCount, 1u);
    EXPECT_FALSE(workload.allPairsFinished());

    workload.reset();
    EXPECT_EQ(workload.framebufferPairCount, 0u);
    EXPECT_EQ(workload.currentFramebufferPairIndex(), 0u);
}

DrawCallEntry rectangle(uint64_t otherMode) {
    DrawCallEntry entry;
    entry.call.otherMode = otherMode;
    entry.call.triangleCount = 2;
    return entry;
}

// A pair is ruled out when its only draw is an overlay rectangle, which blends over an image
// without supplying one. The cases vary the cycle type, the blender fields and force blend one at
// a time to show which combinations count as such an overlay.
TEST(FramebufferPair, PresentCandidates) {
    // A blender cycle that drops its input and blends the blend colour by memory alpha.
    const uint64_t overlayCycle1 = (3u << 26) | (2u << 22) | (1u << 18);
    // The second cycle's blender fields sit two bits below those of the first, so 26, 22 and 18
    // become 24, 20 and 16. The cycle type occupies bits 52 and 53.
    const uint64_t overlayCycle2 = (3u << 24) | (2u << 20) | (1u << 16);
    const uint64_t forceBlend = 0x4000;
    const uint64_t twoCycle = uint64_t(1) << 52;
    const uint64_t copy = uint64_t(2) << 52;
    const uint64_t fill = uint64_t(3) << 52;
    struct Case {
        const char* name;
        uint64_t otherMode;
        bool candidate;
    };
    // The last active cycle needs force blend for its overlay to count. In two-cycle mode the
    // first cycle counts without it, so the same fields give opposite answers in the two cycles.
    // Copy and fill stay candidates whatever their blender bits say.
    const Case cases[] = {
        {"one-cycle overlay with force blend", overlayCycle1 | forceBlend, false},
        {"one-cycle overlay without force blend", overlayCycle1, true},
        {"two-cycle overlay in the second cycle", twoCycle | forceBlend | overlayCycle2, false},
        {"two-cycle overlay in the first cycle without force blend", twoCycle | overlayCycle1, false},
        {"two-cycle overlay in the second cycle without force blend", twoCycle | overlayCycle2, true},
        {"copy", copy | forceBlend | overlayCycle1, true},
        {"fill", fill | forceBlend | overlayCycle1, true},
    };
    for (const Case& c : cases) {
        // A fresh pair for each case keeps the draw alone in it; a second draw would make every
        // case a candidate.
        FramebufferPair pair;
        pair.addProjection(0, Projection::Rectangle);
        pair.addDrawCall(rectangle(c.otherMode));
        EXPECT_EQ(pair.isPresentCandidate(), c.candidate) << c.name;
    }

    // The same draw among others, or in a triangle projection, leaves a candidate.
    FramebufferPair two;
    two.addProjection(0, Projection::Rectangle);
    two.addDrawCall(rectangle(overlayCycle1 | forceBlend));
    two.addDrawCall(rectangle(overlayCycle1 | forceBlend));
    EXPECT_TRUE(two.isPresentCandidate());
    FramebufferPair perspective;
    perspective.addProjection(1, Projection::Perspective);
    perspective.addDrawCall(rectangle(overlayCycle1 | forceBlend));
    EXPECT_TRUE(perspective.isPresentCandidate());
}

// Adding a draw call updates the summary of both the pair and its last projection, so a projection
// must be added first. The depth flags and the fill-only flag describe the pair as a whole: one
// later triangle draw is enough to change them.
TEST(FramebufferPair, DrawCallsUpdateTheFlags) {
    FramebufferPair pair;
    pair.addProjection(0, Projection::Rectangle);
    DrawCallEntry fillRect = rectangle(uint64_t(3) << 52 | uint64_t(2) << 38);  // fill, dither mode 2
    fillRect.call.scissorRect = FixedRect(0, 0, 40, 40);
    pair.addDrawCall(fillRect);
    EXPECT_TRUE(pair.fillRectanglesOnly);
    EXPECT_FALSE(pair.hasDepth());
    // The dither mode is read from bits 38 and 39 of the other mode, so 2 << 38 raises the counter
    // at index 2.
    EXPECT_EQ(pair.ditherCounts[2], 1u);
    EXPECT_TRUE(pair.isLastProjection(0, Projection::Rectangle));
    EXPECT_FALSE(pair.isLastProjection(0, Projection::Perspective));

    pair.addProjection(3, Projection::Perspective);
    DrawCallEntry triangles = rectangle(0x30);  // z compare and update
    triangles.call.scissorRect = FixedRect(8, 8, 80, 60);
    pair.addDrawCall(triangles);
    EXPECT_FALSE(pair.fillRectanglesOnly);
    EXPECT_TRUE(pair.depthRead && pair.depthWrite);
    EXPECT_EQ(pair.drawCallCount, 2u);
    // The second projection's bounds equal its own draw's scissor rectangle and take in nothing
    // from the fill rectangle of the first.
    EXPECT_EQ(pair.projections[1].bounds, FixedRect(8, 8, 80, 60));
    EXPECT_TRUE(pair.projections[1].usesRSPTransform());

    // Reset keeps the storage of projections and their draw calls for reuse.
    pair.reset();
    EXPECT_EQ(pair.projectionCount, 0u);
    EXPECT_EQ(pair.addProjection(0, Projection::Triangle), 0u);
    EXPECT_EQ(pair.projections[0].drawCallCount, 0u);
    // The vector still holds the old entry while the draw call count is 0. Code that walks the
    // draws must stop at the count, since the vector's size would bring back draws from before the
    // reset.
    EXPECT_EQ(pair.projections[0].drawCalls.size(), 1u);
    EXPECT_TRUE(pair.projections[0].bounds.isNull());
}

// The transform, viewport and index arrays begin with one default element, so index 0 is valid
// before anything is loaded. Arrays filled by drawing, such as positions and face indices, begin
// empty.
TEST(Workload, DrawDataDefaultsAndRanges) {
    Workload workload;
    const DrawData& data = workload.drawData;
    const uint16_t minusOne = 0xFFFF;
    EXPECT_EQ(data.viewportClipRatios, (std::vector<uint16_t>{1, 1, minusOne, minusOne}));
    ASSERT_EQ(data.viewports.size(), 1u);
    EXPECT_EQ(data.viewports[0].scale, float3(1.0f));
    EXPECT_EQ(data.viewports[0].translate, float3(0.0f));
    for (const auto* matrices : {&data.viewTransforms, &data.projTransforms, &data.viewProjTransforms,
                                 &data.worldTransforms}) {
        EXPECT_EQ(*matrices, std::vector<float4x4>{identityMatrix4()});
    }
    EXPECT_EQ(data.transformGroups, std::vector<TransformGroup>{TransformGroup()});
    for (const auto* words : {&data.viewProjTransformGroupIndices, &data.worldTransformGroupIndices,
                              &data.worldTransformSegmentedAddresses, &data.worldTransformPhysicalAddresses,
                              &data.worldTransformVertexIndices}) {
        EXPECT_EQ(*words, std::vector<uint32_t>{0});
    }
    EXPECT_EQ(data.viewportOrigins, std::vector<uint16_t>{0});
    EXPECT_TRUE(data.positions.empty() && data.faceIndices.empty() && data.callTiles.empty());

    workload.drawData.positions.resize(9);
    workload.drawData.normalColors.resize(12);
    workload.storeDrawDataSizes();
    // A range pairs a start with a stored size, counted in elements and not bytes. World
    // transforms show 1 here because their default element counts too.
    EXPECT_EQ(workload.drawRanges[uint32_t(DrawRange::Positions)], (DrawDataRange{0, 9}));
    EXPECT_EQ(workload.drawRanges[uint32_t(DrawRange::NormalColors)], (DrawDataRange{0, 12}));
    EXPECT_EQ(workload.drawRanges[uint32_t(DrawRange::WorldTransforms)], (DrawDataRange{0, 1}));
    workload.saveDrawDataStarts();
    // Saving the starts moves the first number up to the 9 elements present and leaves the second
    // alone, so elements added later lie beyond the start.
    EXPECT_EQ(workload.drawRanges[uint32_t(DrawRange::Positions)], (DrawDataRange{9, 9}));

    workload.messages.push_back({});
    workload.resetForFrame(42);
    EXPECT_EQ(workload.frameNumber, 42u);
    EXPECT_TRUE(workload.messages.empty());
    EXPECT_TRUE(workload.drawData.positions.empty());
    EXPECT_EQ(workload.drawRanges[uint32_t(DrawRange::Positions)], DrawDataRange());
}

// A frame far beyond the usual gives its storage back when its ring slot is reused, host
// arrays and GPU buffers alike; what a usual frame grew stays for the next one.
TEST(Workload, AFrameFarBeyondTheUsualGivesItsStorageBackWhenItsSlotIsReused) {
    // Declared before the workload so that it is destroyed after it, and the buffers the workload
    // still owns go while the device exists.
    rhi_test::RecordingDevice device;
    Workload workload;
    workload.drawData.positions.resize(3u << 20);  // 12 MiB
    workload.drawData.texcoords.resize(2000);
    workload.framebufferPairs.resize(100);
    // Pair 0 gets the oversized lists and pair 1 the ordinary ones, so one reset shows both
    // outcomes at each level of nesting.
    workload.framebufferPairs[0].projections.resize(100);
    workload.framebufferPairs[0].projections[0].drawCalls.resize(30000);
    workload.framebufferPairs[1].projections.resize(2);
    workload.framebufferPairs[1].projections[1].drawCalls.resize(100);
    Workload::ensureOutputBuffer(&device, workload.outputBuffers[0], 16u << 20, rhi::RenderBufferFlag::VERTEX);
    Workload::ensureOutputBuffer(&device, workload.outputBuffers[1], 1u << 20, rhi::RenderBufferFlag::VERTEX);
    BufferPair& uploaded = workload.drawBuffers[uint32_t(DrawRange::Positions)];
    uploaded.defaultBuffer = device.createBuffer(rhi::RenderBufferDesc::DefaultBuffer(12u << 20));
    uploaded.allocatedSize = 12u << 20;

    workload.resetForFrame(7);
    // Capacity is checked because clearing a vector leaves its allocation in place; a size of 0
    // would not show that the 12 MiB were released.
    EXPECT_EQ(workload.drawData.positions.capacity(), 0u);
    EXPECT_GE(workload.drawData.texcoords.capacity(), 2000u);
    EXPECT_EQ(workload.framebufferPairs.size(), 64u);
    EXPECT_EQ(workload.framebufferPairs[0].projections.size(), 64u);
    EXPECT_EQ(workload.framebufferPairs[0].projections[0].drawCalls.capacity(), 0u);
    EXPECT_EQ(workload.framebufferPairs[1].projections[1].drawCalls.size(), 100u);
    EXPECT_EQ(workload.outputBuffers[0].buffer, nullptr);
    EXPECT_EQ(workload.outputBuffers[0].capacity, 0u);
    EXPECT_NE(workload.outputBuffers[1].buffer, nullptr);
    EXPECT_EQ(uploaded.defaultBuffer, nullptr);
    // The recorded size has to fall to 0 together with the buffer, or it would describe storage
    // that no longer exists.
    EXPECT_EQ(uploaded.allocatedSize, 0u);
    // Of the three buffers created, the 1 MiB output buffer alone survives.
    EXPECT_EQ(device.buffers.size(), 1u);
}

TEST(Workload, OutputBuffersGrowByHalfAgain) {
    rhi_test::RecordingDevice device;
    OutputBuffer output;
    const struct {
        uint64_t request;
        uint64_t capacity;
        bool created;
    } steps[] = {{1000, 1536, true}, {1500, 1536, false}, {1600, 2560, true}};
    for (const auto& step : steps) {
        // The 7 is a marker: it turns into 0 when a new buffer is made and stays when the old one
        // is kept.
        output.runningOffset = 7;
        EXPECT_EQ(Workload::ensureOutputBuffer(&device, output, step.request, rhi::RenderBufferFlag::VERTEX),
                  step.created)
            << step.request;
        EXPECT_EQ(output.capacity, step.capacity);
        EXPECT_EQ(output.runningOffset, step.created ? 0u : 7u);
        ASSERT_EQ(device.buffers.size(), 1u);  // a new buffer replaces the old one
        const auto& desc = rhi_test::recorded(output.buffer.get()).desc;
        EXPECT_EQ(desc.size, step.capacity);
        EXPECT_EQ(desc.heapType, rhi::RenderHeapType::DEFAULT);
        EXPECT_EQ(desc.flags, rhi::RenderBufferFlag::VERTEX | rhi::RenderBufferFlag::STORAGE |
                                  rhi::RenderBufferFlag::UNORDERED_ACCESS);
    }

    // The workload sizes its seven buffers by its vertices and vertex-test indices.
    Workload workload;
    workload.drawData.worldIndices.resize(100);
    workload.outputIndexCount = 30;
    workload.storeDrawDataSizes();
    EXPECT_TRUE(workload.requestBufferSizes(&device));
    EXPECT_EQ(workload.outputBuffers[0].capacity, 2560u);  // 1600 bytes of screen positions
    EXPECT_EQ(workload.outputBuffers[1].capacity, 1280u);  // 800 bytes of texture coordinates
    EXPECT_EQ(workload.outputBuffers[6].capacity, 256u);   // 120 bytes of indices
    EXPECT_NE(rhi_test::recorded(workload.outputBuffers[6].buffer.get()).desc.flags & rhi::RenderBufferFlag::INDEX, 0u);

    rhi_test::RecordingDevice refusing;
    // With creation refused, the request reports failure and the capacity stays 0, so the buffer
    // is not taken for one that can hold data.
    refusing.refuseCreates = true;
    Workload starved;
    starved.drawData.worldIndices.resize(100);
    starved.storeDrawDataSizes();
    EXPECT_FALSE(starved.requestBufferSizes(&refusing));
    EXPECT_EQ(starved.outputBuffers[0].capacity, 0u);
}

} // namespace
