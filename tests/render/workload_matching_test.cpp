/*
 * Checks which transforms, vertices, tiles, look-ats and views of one frame are paired with those
 * of the frame before, and what motion is recorded for each pair. A test fills ring slots through
 * WorkloadBuilder, matches them in frame order through a MatchSequence, and then reads the record
 * of the last slot. The order matters: matching a slot as the current one leaves behind the id
 * list and the motion that the next match draws on. Records are indexed like the data they
 * describe, and the first world transform or view that a test adds has index 1.
 */
#include <cstring>

#include <gtest/gtest.h>

#include "tests/render/interpolation_fixtures.h"

namespace {

using namespace interpolation_test;

// Slots of the workload ring, matched in this order.
constexpr uint32_t Previous = 0;
constexpr uint32_t Current = 1;

// One perspective projection with an anonymous view and the given world transforms, each
// drawn alone unless `span` draws them together.
struct SimpleFrame {
    // The matrix defaults to identity, so tests about ids alone need to give only the group.
    struct Transform {
        TransformGroup group;
        float4x4 matrix = identityMatrix4();
    };
    std::vector<Transform> transforms;
    bool drawTogether = false;
};

// Fills one slot with the frame. Draws name their transforms by an inclusive index range that
// starts at 1: three transforms drawn together make one draw over 1 to 3, while drawn alone they
// make the draws 1 to 1, 2 to 2 and 3 to 3.
void buildFrame(Workload& workload, const SimpleFrame& frame) {
    WorkloadBuilder b(workload);
    const uint32_t view = b.addView(identityMatrix4(), perspective());
    for (const auto& transform : frame.transforms) {
        b.addWorld(transform.matrix, b.addGroup(transform.group));
    }
    b.addProjection(Projection::Perspective, view);
    const uint16_t count = uint16_t(frame.transforms.size());
    if (frame.drawTogether) {
        b.addDraw(1, count);
    } else {
        for (uint16_t t = 1; t <= count; ++t) {
            b.addDraw(t, t);
        }
    }
}

TEST(WorkloadMatching, TransformGroupIdsDecideHowTransformsPair) {
    const struct {
        TransformGroup group;
        bool matched;
        const char* what;
    } cases[] = {
        {transformGroup(0), false, "id 0 is never interpolated"},
        {transformGroup(0, 0), false, "id 0 is never interpolated"},
        {transformGroup(Anonymous), true, "no id: by draw order"},
        {transformGroup(7, 0), true, "by id"},
        {transformGroup(7, 1), true, "id matched by draw order"},
    };
    // Both slots get the very same frame, so the outcome depends on the group alone and not on any
    // movement.
    for (const auto& c : cases) {
        MatchSequence s;
        const SimpleFrame frame{{{c.group, translated(identityMatrix4(), {1, 0, 0})}}};
        buildFrame(s.workloads[Previous], frame);
        buildFrame(s.workloads[Current], frame);
        s.match(Previous);
        s.match(Current);
        const InterpolatedTransform& record = s.record(Current).worldRecords[1];
        EXPECT_EQ(record.matched, c.matched) << c.what;
        EXPECT_EQ(s.record(Current).usedPrevWorldTransforms[1], c.matched) << c.what;
    }
}

// Each use of an id takes the next unused transform with that id. Id 5 occurs twice before and
// three times now, so the current transforms 1 and 3 take the previous 1 and 2, and the current 4
// finds none left. Id 8 has no counterpart at all.
TEST(WorkloadMatching, RepeatedIdsPairInOrder) {
    MatchSequence s;
    buildFrame(s.workloads[Previous], {{{transformGroup(5, 0)}, {transformGroup(5, 0)}}});
    buildFrame(s.workloads[Current],
               {{{transformGroup(5, 0)}, {transformGroup(8, 0)}, {transformGroup(5, 0)}, {transformGroup(5, 0)}}});
    s.match(Previous);
    s.match(Current);
    const auto& records = s.record(Current).worldRecords;
    EXPECT_TRUE(records[1].matched && records[1].prevIndex == 1);
    EXPECT_FALSE(records[2].matched);
    EXPECT_TRUE(records[3].matched && records[3].prevIndex == 2);
    EXPECT_FALSE(records[4].matched);
}

// The id list of a workload is made when it is matched as the current one.
TEST(WorkloadMatching, IdsPairOnlyWithAWorkloadMatchedBefore) {
    for (bool previousMatched : {true, false}) {
        MatchSequence s;
        buildFrame(s.workloads[Previous], {{{transformGroup(5, 0)}}});
        buildFrame(s.workloads[Current], {{{transformGroup(5, 0)}}});
        if (previousMatched) {
            s.match(Previous);
        } else {
            // Turns to the other record and builds the groups for the previous slot without
            // matching it. The slot then has groups to pair with, but its id map stays empty,
            // which leaves the id as the only thing that can fail.
            s.currentIndex ^= 1;
            buildGroups(s.current(), s.workloads, Previous);
        }
        s.match(Current);
        EXPECT_EQ(s.workloads[Previous].transformIdMap.empty(), !previousMatched);
        EXPECT_EQ(s.record(Current).worldRecords[1].matched, previousMatched) << previousMatched;
    }
}

// A previous transform paired by id is taken: the draw that would pair it by order with
// another transform of the same id does not.
TEST(WorkloadMatching, IdPairsComeBeforeOrderPairs) {
    MatchSequence s;
    buildFrame(s.workloads[Previous], {{{transformGroup(Anonymous)}, {transformGroup(5, 0)}}, true});
    SimpleFrame current{{{transformGroup(Anonymous)}, {transformGroup(5, 1)}, {transformGroup(5, 0)}}};
    buildFrame(s.workloads[Current], current);
    // Only the first two are drawn, by one draw like the previous frame's.
    Projection& projection = s.workloads[Current].framebufferPairs[0].projections[0];
    // buildFrame made three draws of one transform each. Widening the first to 1 to 2 and cutting
    // the count to one leaves transform 3 in the frame but undrawn, so it can pair only by its id.
    projection.drawCalls[0].call.maxTransformIndex = 2;
    projection.drawCallCount = 1;
    s.match(Previous);
    s.match(Current);
    const auto& records = s.record(Current).worldRecords;
    EXPECT_TRUE(records[1].matched && records[1].prevIndex == 1) << "paired by order";
    EXPECT_TRUE(records[3].matched && records[3].prevIndex == 2) << "paired by id";
    EXPECT_FALSE(records[2].matched) << "its order partner was paired by id";
}

// Scaling x by -1 turns the determinant from 1 to -1. A blend between the two signs would have to
// pass through a flattened matrix, so a pair is made only when both transforms are mirrored or
// neither is.
TEST(WorkloadMatching, MirroredTransformsAreNeverOrderCandidates) {
    const float4x4 plain = rotationZ(0.3f);
    const float4x4 mirrored = mul(scaling({-1, 1, 1}), rotationZ(0.3f));
    const struct {
        float4x4 previous, current;
        bool matched;
    } cases[] = {{plain, plain, true}, {plain, mirrored, false}, {mirrored, plain, false}, {mirrored, mirrored, true}};
    for (const auto& c : cases) {
        MatchSequence s;
        buildFrame(s.workloads[Previous], {{{transformGroup(Anonymous), c.previous}}});
        buildFrame(s.workloads[Current], {{{transformGroup(Anonymous), c.current}}});
        s.match(Previous);
        s.match(Current);
        EXPECT_EQ(s.record(Current).worldRecords[1].matched, c.matched);
    }
}

// Vertex animation of one transform: three vertices moved by (1, 0, 0), against a previous
// frame with three or four vertices.
TEST(WorkloadMatching, VertexDeltasNeedEqualVertexCounts) {
    for (uint32_t previousVertices : {3u, 4u}) {
        MatchSequence s;
        TransformGroup group = transformGroup(Anonymous);
        group.vertices = 1;
        for (uint32_t slot : {Previous, Current}) {
            WorkloadBuilder b(s.workloads[slot]);
            const uint32_t view = b.addView(identityMatrix4(), perspective());
            // The last argument offsets the vertices: the current ones lie 1 further along x than
            // the previous ones, which makes the expected delta (1, 0, 0) for each.
            b.addWorld(identityMatrix4(), b.addGroup(group), slot == Previous ? previousVertices : 3,
                       slot == Previous ? float3() : float3(1, 0, 0));
            b.addProjection(Projection::Perspective, view);
            b.addDraw(1, 1);
        }
        s.match(Previous);
        const MatchResults results = s.match(Current);
        const std::vector<float>& deltas = s.workloads[Current].drawData.positionDeltas;
        if (previousVertices == 3) {
            EXPECT_TRUE(results.deltasUploaded);
            EXPECT_EQ(deltas, std::vector<float>({1, 0, 0, 1, 0, 0, 1, 0, 0}));
            const BufferPair& pair = s.workloads[Current].drawBuffers[uint32_t(DrawRange::PositionDeltas)];
            ASSERT_NE(pair.uploadBuffer, nullptr);
            const auto& bytes = static_cast<rhi_test::RecordingBuffer*>(pair.uploadBuffer.get())->bytes;
            // The buffer may be larger than the data, so only the leading bytes are compared.
            ASSERT_GE(bytes.size(), deltas.size() * sizeof(float));
            EXPECT_EQ(std::memcmp(bytes.data(), deltas.data(), deltas.size() * sizeof(float)), 0) << "uploaded";
        } else {
            EXPECT_FALSE(results.deltasUploaded);
            // Nine floats are three vertices of three components. They still hold 7 rather than 0,
            // which shows that nothing was written, not that a motion of zero was.
            EXPECT_EQ(deltas, std::vector<float>(9, 7.0f)) << "the State's deltas stay";
        }
    }
}

// The difference is brought to the nearest equivalent within a period of 32: 31 to 1 is -30, or 2
// after adding 32, and 5 to 37 is a whole period, or 0. A step of -15 is under half a period and
// stays. The second coordinate is 4 in both frames, so its delta is 0.
TEST(WorkloadMatching, TexcoordDeltasUnwrapWholePeriods) {
    const struct {
        float previous, current, delta;
    } cases[] = {{31, 1, 2}, {5, 37, 0}, {10, 12, 2}, {0, -15, -15}, {16, -15, 1}};
    for (const auto& c : cases) {
        MatchSequence s;
        TransformGroup group = transformGroup(Anonymous);
        group.texcoords = 1;
        for (uint32_t slot : {Previous, Current}) {
            WorkloadBuilder b(s.workloads[slot]);
            b.data.texcoordPeriod = float2(32, 32);
            const uint32_t view = b.addView(identityMatrix4(), perspective());
            b.addWorld(identityMatrix4(), b.addGroup(group), 1, float3(),
                       float2(slot == Previous ? c.previous : c.current, 4));
            b.addProjection(Projection::Perspective, view);
            b.addDraw(1, 1);
        }
        s.match(Previous);
        EXPECT_TRUE(s.match(Current).deltasUploaded);
        const std::vector<float>& deltas = s.workloads[Current].drawData.texcoordDeltas;
        EXPECT_EQ(deltas[0], c.delta) << c.previous << " to " << c.current;
        EXPECT_EQ(deltas[1], 0.0f);
    }
}

// A tile scrolled over three frames; the third frame's motion and blend start.
TEST(WorkloadMatching, TileMotionCarriesOverWrapsAndJumps) {
    // The base is the third position less the motion of the step before: 10 - 4 = 6 for the faster
    // scroll, although its own delta is 6. The wrap from 124 to 0 is -124, which equals 4 once
    // four masks of 32 are added. The jump from 4 to 74 would wrap to 6, but the expected delta is
    // the old motion of 4.
    const struct {
        float uls[3];
        float delta, base;
        const char* what;
    } cases[] = {
        {{0, 4, 8}, 4, 4, "steady scroll"},
        {{0, 4, 10}, 6, 6, "faster scroll"},
        {{120, 124, 0}, 4, -4, "scroll that wraps around the mask keeps its speed"},
        {{0, 4, 74}, 4, 70, "jump of twice the mask keeps the old motion"},
        {{0, 0, 70}, 0, 70, "jump from rest keeps no motion"},
    };
    for (const auto& c : cases) {
        MatchSequence s;
        for (uint32_t slot = 0; slot < 3; ++slot) {
            WorkloadBuilder b(s.workloads[slot]);
            const uint32_t view = b.addView(identityMatrix4(), perspective());
            b.addWorld(identityMatrix4(), b.addGroup(transformGroup(Anonymous)));
            RDPTile tile;
            tile.masks = 32;
            tile.maskt = 32;
            tile.uls = c.uls[slot];
            // The right edge moves with the left one, so delta.z has to equal delta.x, while the
            // vertical edges stay put and give no motion.
            tile.lrs = c.uls[slot] + 124;
            tile.lrt = 124;
            b.addProjection(Projection::Perspective, view);
            DrawCallEntry& draw = b.addDraw(1, 1);
            draw.call.tileIndex = b.addTile(tile);
            draw.call.tileCount = 1;
            // Matched inside the loop, since the third frame's result depends on the motion
            // recorded for the second.
            s.match(slot);
        }
        const TileInterpolation& tile = s.record(2).tileRecords[0];
        EXPECT_TRUE(tile.matched) << c.what;
        EXPECT_EQ(tile.delta.x, c.delta) << c.what;
        EXPECT_EQ(tile.delta.z, c.delta) << c.what;
        EXPECT_EQ(tile.delta.y, 0.0f) << c.what;
        EXPECT_EQ(tile.base.x, c.base) << c.what;
    }
}

// Look-at entries pair through draws that light and generate texture coordinates.
TEST(WorkloadMatching, LookAtsPairThroughTexgenDraws) {
    // The second mode lacks one of the two bits, and the same look-ats must then stay unpaired.
    for (uint32_t geometryMode : {0x60000u, 0x20000u}) {
        MatchSequence s;
        for (uint32_t slot : {Previous, Current}) {
            WorkloadBuilder b(s.workloads[slot]);
            const uint32_t view = b.addView(identityMatrix4(), perspective());
            b.addWorld(identityMatrix4(), b.addGroup(transformGroup(Anonymous)), 1);
            b.addLookAt({1, 0, 0}, {0, 1, 0});
            const uint32_t entry = b.addLookAt(slot == Previous ? float3(1, 0, 0) : float3(0, 0, 1), {0, 1, 0});
            // The entry index sits above two low bits: entry 1 is stored as 1 << 2 | 1 = 5.
            b.data.lookAtIndices[0] = uint16_t(entry << 2 | 1);
            // One triangle that uses vertex 0 three times, enough for the draw to reach the vertex
            // and through it the look-at entry.
            b.data.faceIndices = {0, 0, 0};
            b.addProjection(Projection::Perspective, view);
            b.addDraw(1, 1, geometryMode).transformedIndexStart = 0;
        }
        s.match(Previous);
        const MatchResults results = s.match(Current);
        const bool texgen = geometryMode == 0x60000u;
        EXPECT_EQ(results.lookAtsMatched, texgen);
        const LookAtInterpolation& lookAt = s.record(Current).lookAtRecords[1];
        EXPECT_EQ(lookAt.matched, texgen);
        // The current direction less the previous one: (0, 0, 1) - (1, 0, 0) = (-1, 0, 1).
        EXPECT_EQ(lookAt.deltaX, texgen ? float4(-1, 0, 1, 0) : float4());
        // No vertex refers to entry 0, so it stays unmatched even though it is the same in both
        // frames.
        EXPECT_FALSE(s.record(Current).lookAtRecords[0].matched);
    }
}

// Groups pair closest first; a current group left without a partner stays unmatched.
TEST(WorkloadMatching, ExtraGroupsStayUnpaired) {
    MatchSequence s;
    {
        WorkloadBuilder b(s.workloads[Previous]);
        b.addProjection(Projection::Perspective, b.addView(identityMatrix4(), perspective()));
    }
    WorkloadBuilder b(s.workloads[Current]);
    // The far view is added and projected first, so pairing in order of appearance would give it
    // the only previous group. The near one is 0.5 away from the previous view against 50, and has
    // to win.
    const uint32_t far = b.addView(translated(identityMatrix4(), {50, 0, 0}), perspective());
    const uint32_t near = b.addView(translated(identityMatrix4(), {0.5f, 0, 0}), perspective());
    b.addProjection(Projection::Perspective, far);
    b.addProjection(Projection::Perspective, near);
    s.match(Previous);
    s.match(Current);
    const auto& views = s.record(Current).viewRecords;
    EXPECT_TRUE(views[near].matched);
    EXPECT_EQ(views[near].prevIndex, 1u);
    EXPECT_FALSE(views[far].matched);
}

} // namespace
