/*
 * Checks how the overlay context turns the primitives of a frame into draw lists, and how it takes
 * in the host's input. Vertices pushed between newFrame() and endFrame() go into arrays kept by
 * layer and kind, and endFrame() makes of them the lists that the tests read. Input goes through
 * the host member: tests write planes, keys or a direction there, and the next newFrame()
 * evaluates them. Key presses depend on the frame before, so the order of frames matters in that
 * test.
 */
#include "ro64/tools/overlay_3d_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

namespace RO64 {

// Nothing in the program draws into the overlay yet: tests put primitives straight into
// the current layer's arrays.
struct Overlay3DContextTestAccess {
    // Each layer has KindCount arrays in a row, so those of the second layer start at index
    // KindCount. The caller must pass whole primitives, three positions for a triangle or two for
    // a line, as nothing here checks it.
    static void push(Overlay3DContext& context, bool sorted, uint32_t kind, std::initializer_list<float3> positions) {
        auto& arrays = sorted ? context.sortedVertices_ : context.unsortedVertices_;
        for (const float3& position : positions) {
            arrays[context.currentLayer_ * Overlay3DContext::KindCount + kind].push_back({position});
        }
    }

    // Fills the interaction state with values other than the initial ones, so that a reset by a
    // mode change can be seen.
    static void setHot(Overlay3DContext& context) {
        context.modeState_.hotId = 5;
        context.modeState_.activeId = 6;
        context.modeState_.interactionId = 7;
        context.modeState_.hotDepth = 1.0f;
    }
};

} // namespace RO64

namespace {

using namespace RO64;
using Access = Overlay3DContextTestAccess;
using Kind = Overlay3DContext::PrimitiveKind;

// A triangle whose vertices all lie at squared distance `depth` from the origin.
void pushTriangle(Overlay3DContext& context, float depth) {
    // Depth 9 gives d = 3 and the vertices (3, 0, 0), (0, 3, 0) and (0, 0, 3). With equal depths
    // at all corners, the expected order does not hang on which corner is used for sorting.
    const float d = std::sqrt(depth);
    Access::push(context, true, Kind::Triangles, {{d, 0, 0}, {0, d, 0}, {0, 0, d}});
}

void pushLine(Overlay3DContext& context, float depth) {
    const float d = std::sqrt(depth);
    Access::push(context, true, Kind::Lines, {{d, 0, 0}, {0, 0, -d}});
}

// The squared length, with no root taken, so it gives back the depth passed to the push helpers.
float depthOf(const Overlay3DContext::Vertex& vertex) {
    return vertex.position.x * vertex.position.x + vertex.position.y * vertex.position.y +
           vertex.position.z * vertex.position.z;
}

TEST(Overlay3DContext, AnEmptyFrameHasNoDrawLists) {
    Overlay3DContext& context = Overlay3DContext::current();
    context.newFrame();
    context.endFrame();
    EXPECT_TRUE(context.drawLists().empty());
    EXPECT_TRUE(context.textDrawLists().empty());
    // The first layer exists even when nothing was pushed.
    EXPECT_EQ(context.layerCount(), 1u);
}

TEST(Overlay3DContext, SortedPrimitivesAreDrawnDeepestFirst) {
    Overlay3DContext context;
    context.newFrame();
    // Pushed nearest first, the reverse of the expected order. The line at 6 lies between the
    // triangles at 4 and 9, so these cannot share a list.
    pushTriangle(context, 4);
    pushLine(context, 6);
    pushTriangle(context, 9);
    context.endFrame();
    ASSERT_EQ(context.drawLists().size(), 3u);
    const uint32_t expectedKinds[] = {Kind::Triangles, Kind::Lines, Kind::Triangles};
    const float expectedDepths[] = {9, 6, 4};
    for (size_t i = 0; i < 3; ++i) {
        const Overlay3DContext::DrawList& list = context.drawLists()[i];
        EXPECT_EQ(list.kind, expectedKinds[i]);
        EXPECT_EQ(list.vertexCount, i == 1 ? 2u : 3u);
        // Squaring the root of 6 does not give exactly 6, hence the tolerance.
        EXPECT_NEAR(depthOf(list.vertices[0]), expectedDepths[i], 1e-4f);
    }

    // Runs of one kind share a draw list; each layer has its own; unsorted arrays come
    // first and are never extended by sorted primitives.
    context.newFrame();
    // Has depth 1, nearer than the sorted triangles, and still comes first because it is unsorted.
    Access::push(context, false, Kind::Triangles, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}});
    pushTriangle(context, 8);
    pushTriangle(context, 9);
    pushLine(context, 6);
    Access::push(context, true, Kind::Points, {{0, 0, 1}});
    context.pushLayer(7);
    pushLine(context, 2);
    // Layer 0 exists already, so this goes back to it and the count stays at two.
    context.pushLayer(0);
    EXPECT_EQ(context.currentLayer(), 0u);
    context.endFrame();
    EXPECT_EQ(context.layerCount(), 2u);
    struct Expected {
        uint32_t layer;
        uint32_t kind;
        uint32_t vertexCount;
        float firstDepth;
    };
    const Expected expected[] = {
        {0, Kind::Triangles, 3, 1},  // unsorted
        {0, Kind::Triangles, 6, 9},
        {0, Kind::Lines, 2, 6},
        {0, Kind::Points, 1, 1},
        {7, Kind::Lines, 2, 2},
    };
    ASSERT_EQ(context.drawLists().size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(i);
        const Overlay3DContext::DrawList& list = context.drawLists()[i];
        EXPECT_EQ(list.layerId, expected[i].layer);
        EXPECT_EQ(list.kind, expected[i].kind);
        EXPECT_EQ(list.vertexCount, expected[i].vertexCount);
        EXPECT_NEAR(depthOf(list.vertices[0]), expected[i].firstDepth, 1e-4f);
    }
    // The two sorted triangles share one list of six vertices. Vertex 3 begins the second one,
    // which must be the nearer, at depth 8.
    EXPECT_NEAR(depthOf(context.drawLists()[1].vertices[3]), 8.0f, 1e-4f);
}

TEST(Overlay3DContext, CullPlanesWithFiniteDistancesAreActive) {
    struct Case {
        const char* name;
        bool skipFirstPlane;
        float distances[6];
        size_t active;
    };
    const float inf = INFINITY;
    const Case cases[] = {
        {"initial planes", false, {inf, inf, inf, inf, inf, inf}, 0},
        {"all finite", false, {1, 2, 3, 4, 5, 6}, 6},
        {"first skipped", true, {1, 2, 3, 4, 5, 6}, 5},
        {"negative infinity and NaN", false, {1, -inf, NAN, 4, inf, 6}, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Overlay3DContext context;
        context.host.skipFirstPlane = c.skipFirstPlane;
        for (int i = 0; i < 6; ++i) {
            // The distance is in w; the normal is the same for all planes.
            context.host.cullPlanes[i] = float4(0, 1, 0, c.distances[i]);
        }
        context.newFrame();
        ASSERT_EQ(context.activeCullPlanes().size(), c.active);
        if (c.active > 0) {
            // The active planes are packed in their old order. The last case keeps 1, 4 and 6, so
            // its count is 3, its front 1 and its back 6.
            EXPECT_EQ(context.activeCullPlanes().back().w, 6.0f);
            EXPECT_EQ(context.activeCullPlanes().front().w, c.skipFirstPlane ? 2.0f : 1.0f);
        }
    }
}

TEST(Overlay3DContext, KeyPressesSelectModes) {
    Overlay3DContext context;
    // Replaces the whole key state and runs a frame. A key counts as pressed if it is down now and
    // was not in the frame before, so an empty list releases everything.
    auto frame = [&](std::initializer_list<int> down) {
        std::fill(std::begin(context.host.keysDown), std::end(context.host.keysDown), 0);
        for (int key : down) {
            context.host.keysDown[key] = 1;
        }
        context.newFrame();
    };
    frame({2});
    EXPECT_EQ(context.modeState().mode, 1u);
    frame({2, 4});  // 2 is held, 4 is new
    EXPECT_EQ(context.modeState().mode, 0u);
    frame({});
    frame({4, 2});  // both new: 4 wins
    EXPECT_EQ(context.modeState().mode, 0u);
    frame({});
    Access::setHot(context);
    // Key 3 selects mode 2 and also clears the ids and the depth set just before.
    frame({3});
    EXPECT_EQ(context.modeState().mode, 2u);
    EXPECT_EQ(context.modeState().hotId, 0u);
    EXPECT_EQ(context.modeState().interactionId, 0u);
    EXPECT_EQ(context.modeState().hotDepth, Overlay3DContext::ModeState().hotDepth);
    // Key 1 toggles a flag and leaves the mode alone.
    frame({1});
    frame({1});  // held: no second toggle
    EXPECT_TRUE(context.modeState().flag);
    EXPECT_EQ(context.modeState().mode, 2u);
}

TEST(Overlay3DContext, DirectionIsNormalisedUnlessZero) {
    Overlay3DContext context;
    context.newFrame();
    // A zero direction has no length to divide by, so it must stay zero and not become NaN.
    EXPECT_EQ(context.host.viewDirection, float3(0.0f));
    context.host.viewDirection = float3(3, 0, 4);
    context.newFrame();
    // (3, 0, 4) has length 5. The result is written back into the host's own field.
    EXPECT_EQ(context.host.viewDirection, float3(0.6f, 0, 0.8f));
}

} // namespace
