/*
 * Checks how the projections of a workload are sorted into groups that share images and matrices.
 * Each test fills slots of a WorkloadRing by hand with transforms, framebuffer pairs and
 * projections, then calls build with a list of slot indices, or asks belongsToGroup about a single
 * candidate. Groups hold index triples rather than pointers, so the ring has to be passed in again
 * whenever their content is needed.
 */
#include "ro64/render/workload_draw_groups.h"

#include <memory>

#include <gtest/gtest.h>

#include "ro64/common/math/matrix_builders.h"

namespace {

using RO64::DrawGroup;
using RO64::DrawGroupMember;
using RO64::FramebufferPair;
using RO64::Projection;
using RO64::Workload;
using RO64::WorkloadDrawGroups;
using RO64::WorkloadRing;

// Adds a view-projection transform whose view translates by x.
uint32_t addTransform(Workload& workload, float x) {
    // The translation sits in row 3 of the matrix, so two calls with the same x give equal
    // matrices under different indices.
    RO64::float4x4 view = RO64::identityMatrix4();
    view[3][0] = x;
    workload.drawData.viewTransforms.push_back(view);
    workload.drawData.projTransforms.push_back(RO64::identityMatrix4());
    return uint32_t(workload.drawData.viewTransforms.size() - 1);
}

// Only depthWrite is set from usesDepth here; the membership test below sets depthRead on its
// second pair instead, so that either flag is seen to count as using depth.
FramebufferPair& addPair(Workload& workload, uint32_t color, uint32_t depth, bool usesDepth) {
    workload.addFramebufferPair(color, 0, 2, 320, depth);
    // A pair counts once something was drawn into it.
    FramebufferPair& pair = workload.currentFramebufferPair();
    pair.drawCallCount = 1;
    pair.depthWrite = usesDepth;
    return pair;
}

void addProjection(FramebufferPair& pair, uint32_t type, uint32_t transform) { pair.addProjection(transform, type); }

TEST(WorkloadDrawGroups, ProjectionsWithEqualImagesAndMatricesShareAGroup) {
    auto workloads = std::make_unique<WorkloadRing>();
    Workload& w = (*workloads)[2];
    w.reset();
    const uint32_t a = addTransform(w, 0.0f);
    const uint32_t b = addTransform(w, 5.0f);
    // Equal to a in value but stored at its own index, so the two can share a group only if
    // matrices are compared by content.
    const uint32_t aAgain = addTransform(w, 0.0f);

    FramebufferPair& first = addPair(w, 0x100000, 0x200000, true);
    addProjection(first, Projection::Perspective, a);
    addProjection(first, Projection::Rectangle, 0);
    addProjection(first, Projection::Perspective, b);
    addProjection(first, Projection::Orthographic, a);
    // Another pair over the same colour image; only it uses depth, so the depth images are not
    // compared.
    FramebufferPair& second = addPair(w, 0x100000, 0x300000, false);
    addProjection(second, Projection::Perspective, aAgain);
    addProjection(second, Projection::Triangle, 0);
    // A different colour image never joins.
    FramebufferPair& third = addPair(w, 0x180000, 0x200000, true);
    addProjection(third, Projection::Perspective, a);

    WorkloadDrawGroups groups;
    // Stale state for build to deal with: a list of the wrong length, one valid entry inside the
    // part that survives, and a matched flag that must be cleared.
    groups.interpolations.resize(7);
    groups.interpolations[1].valid = true;
    groups.matched = true;
    const uint32_t index = 2;
    groups.build(*workloads, &index, 1);

    // A member is workload, pair, projection. The rectangle at {2, 0, 1} and the triangle at {2,
    // 1, 1} appear in no group, and {2, 2, 0} stands alone because its colour image differs
    // although its matrix equals that of the first group.
    const std::vector<DrawGroup> perspective = {
        {{2, 0, 0}, {2, 1, 0}},
        {{2, 0, 2}},
        {{2, 2, 0}},
    };
    // Uses the same transform as the first perspective group, yet goes into a list of its own
    // because the projection types are kept apart.
    const std::vector<DrawGroup> orthographic = {{{2, 0, 3}}};
    EXPECT_EQ(groups.perspectiveGroups, perspective);
    EXPECT_EQ(groups.orthographicGroups, orthographic);
    EXPECT_EQ(groups.workloadIndices, std::vector<uint32_t>{2});
    EXPECT_FALSE(groups.matched);
    // The length does not follow the number of groups: it is 4 here with four groups and again 4
    // in the last test with none.
    ASSERT_EQ(groups.interpolations.size(), 4u);
    EXPECT_TRUE(groups.interpolations[1].valid);  // kept
    EXPECT_TRUE(groups.describes(2));
    EXPECT_FALSE(groups.describes(1));
}

TEST(WorkloadDrawGroups, MembershipComparesDepthOnlyWhenBothPairsUseIt) {
    auto workloads = std::make_unique<WorkloadRing>();
    Workload& w = (*workloads)[0];
    w.reset();
    const uint32_t t = addTransform(w, 0.0f);
    struct Case {
        uint32_t depthA;
        bool usesA;
        uint32_t depthB;
        bool usesB;
        uint32_t widthB;
        bool belongs;
    };
    // Differing depth images separate two pairs only when both use depth, so the second row fails
    // while the third and fourth pass. The last row differs from the first in width alone, which
    // is enough to keep the pairs apart.
    const Case cases[] = {
        {0x200000, true, 0x200000, true, 320, true},
        {0x200000, true, 0x300000, true, 320, false},
        {0x200000, true, 0x300000, false, 320, true},
        {0x200000, false, 0x300000, false, 320, true},
        {0x200000, true, 0x200000, true, 640, false},
    };
    for (const Case& c : cases) {
        // The reset drops the previous case's pairs and transforms, so one view and one projection
        // matrix are put back for index t to refer to.
        w.reset();
        w.drawData.viewTransforms.push_back(RO64::identityMatrix4());
        w.drawData.projTransforms.push_back(RO64::identityMatrix4());
        FramebufferPair& a = addPair(w, 0x100000, c.depthA, c.usesA);
        addProjection(a, Projection::Perspective, t);
        w.addFramebufferPair(0x100000, 0, 2, uint16_t(c.widthB), c.depthB);
        FramebufferPair& b = w.currentFramebufferPair();
        b.drawCallCount = 1;
        b.depthRead = c.usesB;
        addProjection(b, Projection::Perspective, t);
        const DrawGroup group = {{0, 0, 0}};
        EXPECT_EQ(WorkloadDrawGroups::belongsToGroup(*workloads, group, {0, 1, 0}), c.belongs)
            << std::hex << c.depthB << " " << c.usesA << c.usesB << " " << std::dec << c.widthB;
    }
}

TEST(WorkloadDrawGroups, AWorkloadWithoutPairsHasNoGroups) {
    auto workloads = std::make_unique<WorkloadRing>();
    (*workloads)[1].reset();
    (*workloads)[1].framebufferPairCount = 0;
    WorkloadDrawGroups groups;
    const uint32_t index = 1;
    groups.build(*workloads, &index, 1);
    EXPECT_TRUE(groups.perspectiveGroups.empty());
    EXPECT_TRUE(groups.orthographicGroups.empty());
    EXPECT_EQ(groups.interpolations.size(), 4u);
    EXPECT_FALSE(groups.anyFreeCamera(*workloads));
    (*workloads)[1].freeCamera.enabled = true;
    // The flag was set after build and is still seen, so anyFreeCamera reads the ring at the time
    // of the call and not a copy taken by build.
    EXPECT_TRUE(groups.anyFreeCamera(*workloads));
    (*workloads)[3].freeCamera.enabled = true;  // not listed
    (*workloads)[1].freeCamera.enabled = false;
    EXPECT_FALSE(groups.anyFreeCamera(*workloads));
}

} // namespace
