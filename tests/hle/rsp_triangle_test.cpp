#include <gtest/gtest.h>

#include "tests/hle/geometry_fixture.h"

namespace {

using namespace RO64;

// Three vertices on screen: a (160, 120), b (240, 120), c (160, 60), in slots 0, 1, 2. The
// triangle a, b, c turns the way that counts toward the bounds.
class RSPTriangleTest : public hle_test::GeometryTest {
protected:
    RSPTriangleTest() {
        loadScreenViewport();
        // x and y by 1/64: the viewport then puts a unit at 2.5 pixels.
        loadMatrix(0x4000, {{1.0f / 64, 0, 0, 0}, {0, 1.0f / 64, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}},
                   MtxProjection | MtxLoad);
        loadMatrix(0x4040, identity(), MtxLoad);
        writeVertex(0x6000, 0, 0, 0);
        writeVertex(0x6010, 32, 0, 0);
        writeVertex(0x6020, 0, 32, 0);
        rsp.setVertex(0x6000, 3, 0);
    }

    FramebufferPair& pair() { return workload().currentFramebufferPair(); }

    // Simulates a full sync: the next workload of the ring starts empty.
    void nextWorkload() {
        state.flushDrawCall();
        workloadQueue.advanceWriteCursor();
        workload().resetForFrame(1);
    }

    DisplayList* listAt(uint32_t address) { return reinterpret_cast<DisplayList*>(rdram.data() + address); }
};

TEST_F(RSPTriangleTest, CullModesDecideWindingAndBounds) {
    struct Case {
        const char* name;
        uint32_t cull;
        uint32_t a, b, c;
        std::vector<uint32_t> faces;
        bool widens;
    };
    const Case cases[] = {
        {"no culling", 0, 0, 1, 2, {0, 1, 2}, true},
        {"no culling, turned away", 0, 0, 2, 1, {0, 2, 1}, true},
        {"back", CullBack, 0, 1, 2, {0, 1, 2}, true},
        // A negative area still records the faces and counts the triangle.
        {"back, turned away", CullBack, 0, 2, 1, {0, 2, 1}, false},
        {"front", CullFront, 0, 2, 1, {1, 2, 0}, true},
        {"front, turned toward", CullFront, 0, 1, 2, {2, 1, 0}, false},
        {"both", CullFront | CullBack, 0, 1, 2, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        data().faceIndices.clear();
        pair().drawnBounds.reset();
        pair().scissorBounds.reset();
        rsp.geometryModeStack[0] = c.cull;
        const uint32_t triangles = state.drawCall.triangleCount;
        rsp.drawIndexedTri(c.a, c.b, c.c);
        EXPECT_EQ(data().faceIndices, c.faces);
        EXPECT_EQ(state.drawCall.triangleCount, triangles + (c.faces.empty() ? 0 : 1));
        if (c.widens) {
            // x 160..240 and y 60..120 in quarter pixels, inside the viewport and scissor.
            EXPECT_EQ(pair().drawnBounds, FixedRect(640, 240, 960, 480));
            EXPECT_EQ(pair().scissorBounds, FixedRect(0, 0, 1280, 960));
        } else {
            EXPECT_TRUE(pair().drawnBounds.isNull());
            EXPECT_TRUE(pair().scissorBounds.isNull());
        }
    }
    // Without Z update the depth bounds stay empty.
    EXPECT_TRUE(pair().depthWriteBounds.isNull());
}

TEST_F(RSPTriangleTest, TrianglesShareVerticesAndStartCallsOnTextureChanges) {
    rsp.setOtherMode(0, 0x20);  // Z update
    rsp.drawIndexedTri(0, 1, 2);
    rsp.drawIndexedTri(2, 1, 0);
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{0, 1, 2, 2, 1, 0}));
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    EXPECT_EQ(state.drawCall.minTransformIndex, 1);
    EXPECT_EQ(state.drawCall.maxTransformIndex, 1);
    EXPECT_EQ(pair().depthWriteBounds, FixedRect(640, 240, 960, 480));
    EXPECT_EQ(pair().projections[0].type, Projection::Orthographic);

    rsp.setTexture(3, 1, 1, 0xFFFF, 0xFFFF);
    rsp.drawIndexedTri(0, 1, 2);
    ASSERT_EQ(pair().drawCallCount, 1u);
    EXPECT_EQ(pair().projections[0].drawCalls[0].call.triangleCount, 2u);
    EXPECT_EQ(state.drawCall.textureTile, 3);
    EXPECT_EQ(state.drawCall.textureLevels, 2);
    EXPECT_EQ(state.drawCall.triangleCount, 1u);
}

TEST_F(RSPTriangleTest, SlotsOfAnEarlierWorkloadAreSkipped) {
    rsp.drawIndexedTri(0, 1, 2);
    rsp.drawIndexedTri(0, 1, 300);
    EXPECT_EQ(data().faceIndices.size(), 3u);
    rsp.vertexTest(1);

    // The slots still name vertices 0 to 2, which this workload does not have.
    nextWorkload();
    rsp.drawIndexedTri(0, 1, 2);
    rsp.vertexTest(0);
    rsp.vertexTestRepeat();
    rsp.modifyVertex(1, 0x10, 0xFFFFFFFF);
    DisplayList* cursor = listAt(0x8000);
    guest.write32(0x8100, 0xDF000000);
    rsp.branchW(0x8100, 0, 0xFFFFFFFF, &cursor);
    rsp.branchZ(0x8100, 0, 0xFFFFFFFF, &cursor);
    EXPECT_TRUE(data().faceIndices.empty());
    EXPECT_TRUE(data().normalColors.empty());
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    EXPECT_EQ(cursor, listAt(0x8000));

    // Loaded again, they draw.
    rsp.setVertex(0x6000, 3, 0);
    rsp.drawIndexedTri(0, 1, 2);
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{0, 1, 2}));
}

TEST_F(RSPTriangleTest, AVertexTestIsADrawCallOfItsOwn) {
    rsp.drawIndexedTri(0, 1, 2);
    rsp.vertexTest(2);
    rsp.vertexTestRepeat();
    rsp.drawIndexedTri(0, 1, 2);
    state.flushDrawCall();
    const Projection& projection = pair().projections[0];
    ASSERT_EQ(projection.drawCallCount, 4u);
    const uint8_t modes[4] = {0, 1, 2, 0};
    for (uint32_t i = 0; i < 4; i++) {
        EXPECT_EQ(projection.drawCalls[i].call.vertexTestMode, modes[i]);
        EXPECT_EQ(projection.drawCalls[i].call.triangleCount, 1u);
    }
    EXPECT_EQ(projection.drawCalls[1].call.vertexTestIndex, 2u);
    EXPECT_EQ(projection.drawCalls[2].call.vertexTestIndex, 2u);
    EXPECT_EQ(data().faceIndices, (std::vector<uint32_t>{0, 1, 2, 2, 2, 2, 2, 2, 2, 0, 1, 2}));
}

TEST_F(RSPTriangleTest, BranchesCompareDepthAndW) {
    guest.write32(0x8100, 0xDF000000);
    DisplayList* const start = listAt(0x8000);
    DisplayList* const taken = listAt(0x8100) - 1;  // the interpreter steps onto the target
    struct Case {
        const char* name;
        bool depth;  // branchZ, else branchW
        uint16_t slot;
        uint32_t value;
        bool branches;
    };
    // Vertex 0 has w 1 and screen depth 511/1024, which the test scales by 1024.
    const Case cases[] = {
        {"w equal", false, 0, 1, false},
        {"w greater", false, 0, 2, true},
        {"w of slot 256", false, 256, 2, false},
        {"depth equal", true, 0, 511u << 16, false},
        {"depth greater", true, 0, 512u << 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DisplayList* cursor = start;
        if (c.depth) {
            rsp.branchZ(0x8100, c.slot, c.value, &cursor);
        } else {
            rsp.branchW(0x8100, c.slot, c.value, &cursor);
        }
        EXPECT_EQ(cursor, c.branches ? taken : start);
    }

    // "Force Branch" reads no vertex: it branches on a slot that names none.
    nextWorkload();
    enhancementConfig.f3dex.forceBranch = true;
    DisplayList* cursor = start;
    rsp.branchZ(0x8100, 0, 0, &cursor);
    EXPECT_EQ(cursor, taken);
    // A target outside guest memory is not taken.
    cursor = start;
    rsp.branchW(0x00FFFFF8, 0, 0, &cursor);
    EXPECT_EQ(cursor, start);
}

} // namespace
