#include <gtest/gtest.h>

#include <bit>

#include "tests/hle/geometry_fixture.h"

namespace {

using namespace RO64;

class RSPMatrixTest : public hle_test::GeometryTest {
protected:
    // A shear and a translation: a transposed read or a reversed product shows.
    const float4x4 sheared = {{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
    const float4x4 doubled = {{2, 0, 0, 0}, {0, 2, 0, 0}, {0, 0, 2, 0}, {0, 0, 0, 1}};
    // Near 1, far 3, 90 degrees: a pure perspective (m[3][3] = 0).
    const float4x4 perspective = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, -3, 0}};
};

TEST_F(RSPMatrixTest, MatrixFromHandWrittenBytes) {
    // [0][1] = 2.5 and [3][0] = -1.25 on an identity: integer halves, then fraction halves.
    guest.write_bytes(0x4000, {0x00, 0x01, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00,  // 1, 2, 0, 0
                               0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00,  // 0, 1, 0, 0
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00,  // 0, 0, 1, 0
                               0xFF, 0xFE, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01,  // -2, 0, 0, 1
                               0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00, 0x00,  // fractions
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,
                               0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00});
    rsp.matrix(0x4000, MtxLoad);
    const float4x4 expected = {{1, 2.5f, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {-1.25f, 0, 0, 1}};
    EXPECT_EQ(rsp.modelViewStack[0], expected);
    EXPECT_EQ(rsp.modelViewPhysicalAddress[0], 0x4000u);
    EXPECT_TRUE(rsp.modelViewProjectionChanged);
}

TEST_F(RSPMatrixTest, ModelViewPushLoadMultiplyAndPop) {
    loadMatrix(0x4000, sheared, MtxLoad);
    EXPECT_EQ(rsp.modelViewStackSize, 1);
    // Multiply with push: the new top applies the doubling first, then the shear.
    loadMatrix(0x4040, doubled, MtxPush);
    EXPECT_EQ(rsp.modelViewStackSize, 2);
    const float4x4 product = {{2, 0, 0, 0}, {1, 2, 0, 0}, {0, 0, 2, 0}, {1, 2, 3, 1}};
    EXPECT_EQ(rsp.modelViewStack[1], product);
    EXPECT_EQ(rsp.modelViewStack[0], sheared);

    rsp.modelViewProjectionChanged = false;
    rsp.popMatrix(5);  // more than the stack holds: down to one entry
    EXPECT_EQ(rsp.modelViewStackSize, 1);
    EXPECT_TRUE(rsp.modelViewProjectionChanged);
    rsp.modelViewProjectionChanged = false;
    rsp.popMatrix(1);
    EXPECT_FALSE(rsp.modelViewProjectionChanged);

    // A push on a full stack loads over the top.
    for (int i = 0; i < 40; i++) {
        rsp.matrix(0x4040, MtxLoad | MtxPush);
    }
    EXPECT_EQ(rsp.modelViewStackSize, RSP::ModelViewStackCapacity);
    EXPECT_EQ(rsp.modelViewStack[31], doubled);

    rsp.computeModelViewProjection();
    EXPECT_EQ(rsp.modelViewProjection, float4x4());  // times the zero projection of a reset
}

TEST_F(RSPMatrixTest, ProjectionSplitsIntoViewAndProjectionEstimates) {
    // The projection has no push through a matrix command.
    loadMatrix(0x4000, perspective, MtxProjection | MtxLoad | MtxPush);
    EXPECT_EQ(rsp.projectionStackSize, 1);
    EXPECT_EQ(rsp.mergedProjectionStack[0], perspective);
    EXPECT_EQ(rsp.projectionStack[0], perspective);
    EXPECT_EQ(rsp.viewStack[0], identity());
    EXPECT_EQ(rsp.getCurrentProjectionType(), Projection::Perspective);
    EXPECT_TRUE(rsp.projectionChanged);

    // A translation multiplied on top is a camera; the identity goes into the projection.
    const float4x4 moved = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, -5, 1}};
    loadMatrix(0x4040, moved, MtxProjection);
    EXPECT_EQ(rsp.viewStack[0], moved);
    EXPECT_EQ(rsp.projectionStack[0], perspective);
    loadMatrix(0x4080, identity(), MtxProjection);
    EXPECT_EQ(rsp.viewStack[0], moved);
    const float4x4 merged = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, 7, 5}};
    EXPECT_EQ(rsp.mergedProjectionStack[0], merged);

    // A perspective merged with a turned camera (m[3][3] = 5) is split into both again.
    const float4x4 camera = {{0, 0, 1, 0}, {0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, -5, 1}};
    loadMatrix(0x40C0, mul(camera, perspective), MtxProjection | MtxLoad);
    EXPECT_EQ(rsp.viewStack[0], camera);
    EXPECT_EQ(rsp.projectionStack[0], perspective);

    loadMatrix(0x4100, doubled, MtxProjection | MtxLoad);
    EXPECT_EQ(rsp.getCurrentProjectionType(), Projection::Orthographic);
}

TEST_F(RSPMatrixTest, ModifyMatrixWritesIntegerThenFractionHalves) {
    // Offset 0: the integer halves of the MVP's [0][0] and [0][1].
    rsp.modifyMatrix(0, 0x0002FFFF);
    EXPECT_EQ(rsp.modelViewProjection[0][0], 2.0f);
    EXPECT_EQ(rsp.modelViewProjection[0][1], -1.0f);
    EXPECT_TRUE(rsp.modelViewProjectionForced);
    EXPECT_FALSE(rsp.modelViewProjectionChanged);
    // Offset 0x20: their fraction halves.
    rsp.modifyMatrix(0x20, 0x80004000);
    EXPECT_EQ(rsp.modelViewProjection[0][0], 2.5f);
    EXPECT_EQ(rsp.modelViewProjection[0][1], -0.75f);

    // The projection: offsets 0x40 below the MVP's.
    rsp.modifyMatrix(uint16_t(-0x40 + 6), 0x00030004);  // elements 3 and 4: [0][3], [1][0]
    EXPECT_EQ(rsp.mergedProjectionStack[0][0][3], 3.0f);
    EXPECT_EQ(rsp.mergedProjectionStack[0][1][0], 4.0f);
    EXPECT_TRUE(rsp.projectionChanged);

    // The modelview's last element: its pair would be a seventeenth element, which is the
    // next stack entry's first and must stay untouched.
    rsp.modifyMatrix(uint16_t(-0x80 + 0x1E), 0x00070009);
    EXPECT_EQ(rsp.modelViewStack[0][3][3], 7.0f);
    EXPECT_EQ(rsp.modelViewStack[1][0][0], 0.0f);
    rsp.modifyMatrix(0x40, 0x12345678);  // 0xC0 and above: nothing
    EXPECT_EQ(rsp.modelViewProjection[0][0], 2.5f);
    EXPECT_EQ(rsp.mergedProjectionStack[0][0][0], 0.0f);
}

TEST_F(RSPMatrixTest, ProjectionsShareTransformsUntilTheyChange) {
    rdp.checkFramebufferPair();
    loadScreenViewport();
    loadMatrix(0x4000, perspective, MtxProjection | MtxLoad);
    rsp.addCurrentProjection(rsp.getCurrentProjectionType());
    rsp.addCurrentProjection(rsp.getCurrentProjectionType());
    // The workload starts with a default entry, so the first appended one is 1.
    EXPECT_EQ(rsp.viewProjectionIndex, 1);
    EXPECT_EQ(data().viewProjTransforms.size(), 2u);
    EXPECT_EQ(data().viewProjTransforms[1], perspective);
    EXPECT_EQ(data().viewports[1].translate.x, 160.0f);
    EXPECT_EQ(data().viewportClipRatios.size(), 8u);
    const FramebufferPair& pair = workload().currentFramebufferPair();
    ASSERT_EQ(pair.projectionCount, 2u);
    EXPECT_EQ(pair.projections[0].transformIndex, 1u);
    EXPECT_EQ(pair.projections[1].transformIndex, 1u);
    EXPECT_EQ(rsp.projectionIndex, 1);
    EXPECT_EQ(workload().transformAddressMap.count(0x4000), 1u);
}

TEST_F(RSPMatrixTest, ExtendedTransformsKeepTheProductOfWorldAndViewProjection) {
    rdp.checkFramebufferPair();
    // The game moves a camera translation out of the modelview into the view.
    const float4x4 view = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {4, 0, 0, 1}};
    for (uint32_t i = 0; i < 16; i++) {
        guest.write32(0x5000 + i * 4, std::bit_cast<uint32_t>(view[i / 4][i % 4]));
    }
    rsp.setExtendedViewMatrix(0x5000);
    EXPECT_EQ(rsp.invExtendedViewMatrix[3][0], -4.0f);
    loadMatrix(0x4000, perspective, MtxProjection | MtxLoad);
    loadMatrix(0x4040, sheared, MtxLoad);
    writeVertex(0x6000, 1, 2, 3);
    rsp.setVertex(0x6000, 1, 0);

    const float4x4& world = data().worldTransforms[rsp.worldIndex];
    const float4x4& viewProjection = data().viewProjTransforms[rsp.viewProjectionIndex];
    EXPECT_EQ(world[3][0], 5.0f);  // the translation 1 plus the view's 4
    EXPECT_EQ(mul(world, viewProjection), mul(sheared, perspective));
}

TEST_F(RSPMatrixTest, TransformGroupEditsOnlyEditableGroups) {
    rdp.checkFramebufferPair();
    TransformGroup editable;
    editable.id = 7;
    editable.editable = 1;
    rsp.setTransformGroup(editable, true, false, false);
    EXPECT_EQ(rsp.modelViewGroups.size, 2);
    loadMatrix(0x4040, sheared, MtxLoad);
    writeVertex(0x6000, 1, 2, 3);
    rsp.setVertex(0x6000, 1, 0);
    TransformGroup fixed;
    fixed.id = 8;
    rsp.setTransformGroup(fixed, false, false, false);
    loadMatrix(0x4080, doubled, MtxLoad);
    rsp.setVertex(0x6000, 1, 1);

    TransformGroup edit;
    edit.position = 0;
    edit.id = 0x4040;
    rsp.setTransformGroup(edit, false, false, true);
    edit.id = 0x4080;
    rsp.setTransformGroup(edit, false, false, true);
    const std::vector<TransformGroup>& groups = data().transformGroups;
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[1].id, 7u);
    EXPECT_EQ(groups[1].position, 0);
    EXPECT_EQ(groups[2].id, 8u);
    EXPECT_EQ(groups[2].position, 2);

    rsp.popMatrixExtended(9, false);
    EXPECT_EQ(rsp.modelViewGroups.size, 1);
}

TEST_F(RSPMatrixTest, MatricesOutsideGuestMemoryAreSkipped) {
    // 64 bytes from 0xFFFFF8 pass the end of 8 MiB of guest memory.
    rsp.setSegment(1, 0xFFFFF8 - 0x10);
    rsp.matrix(0x01000010, MtxLoad);
    rsp.forceMatrix(0x01000010);
    rsp.setExtendedViewMatrix(0x01000010);
    EXPECT_FALSE(rsp.modelViewProjectionChanged);
    EXPECT_FALSE(rsp.modelViewProjectionForced);
    EXPECT_EQ(rsp.extendedViewMatrix, identity());
    ASSERT_EQ(workload().messages.size(), 3u);
    EXPECT_EQ(workload().messages[0].type, WorkloadMessage::DisplayList);
    EXPECT_EQ(workload().messages[0].index1, 0xFFFFF8u);
}

} // namespace
