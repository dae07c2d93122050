/*
 * Sorts the projections of the listed workloads into groups with the same framebuffer and the same
 * view and projection matrices. The build walks workloads, framebuffer pairs and projections in
 * order, and puts each perspective or orthographic projection into the first group that accepts
 * it, or into a new one. Members are stored as indices into the ring, so the groups hold only
 * while those ring slots keep their contents.
 */
#include "ro64/render/workload_draw_groups.h"

#include "ro64/common/math/matrix_interpolation.h"

namespace RO64 {

namespace {

const FramebufferPair& pairOf(const WorkloadRing& workloads, const DrawGroupMember& m) {
    return workloads[m.workloadIndex].framebufferPairs[m.pairIndex];
}

const Projection& projectionOf(const WorkloadRing& workloads, const DrawGroupMember& m) {
    return pairOf(workloads, m).projections[m.projectionIndex];
}

// The pointer goes straight into the vector and is good only until the vector changes. An index
// past the end gives null, which the group test treats as no match.
const float4x4* transformOf(const std::vector<float4x4>& transforms, uint32_t index) {
    return index < transforms.size() ? &transforms[index] : nullptr;
}

void addToGroups(std::vector<DrawGroup>& groups, const WorkloadRing& workloads, const DrawGroupMember& member) {
    for (DrawGroup& group : groups) {
        if (WorkloadDrawGroups::belongsToGroup(workloads, group, member)) {
            group.push_back(member);
            return;
        }
    }
    groups.push_back(DrawGroup{member});
}

} // namespace

// The index list is copied, so the caller's array need not outlive the call. With a count of 0 all
// groups end up empty.
void WorkloadDrawGroups::build(const WorkloadRing& workloads, const uint32_t* indices, uint32_t count) {
    matched = false;
    perspectiveGroups.clear();
    orthographicGroups.clear();
    workloadIndices.assign(indices, indices + count);
    for (uint32_t w : workloadIndices) {
        const Workload& workload = workloads[w];
        for (uint32_t p = 0; p < workload.framebufferPairCount; p++) {
            const FramebufferPair& pair = workload.framebufferPairs[p];
            for (uint32_t j = 0; j < pair.projectionCount; j++) {
                const DrawGroupMember member = {w, p, j};
                switch (pair.projections[j].type) {
                case Projection::Perspective:
                    addToGroups(perspectiveGroups, workloads, member);
                    break;
                case Projection::Orthographic:
                    addToGroups(orthographicGroups, workloads, member);
                    break;
                // Projections of other types join no group.
                default:
                    break;
                }
            }
        }
    }
    scene = PresetScene();
    // After the first build the size is already right, so this leaves the existing records as they
    // are.
    interpolations.resize(InterpolationSlots);
}

bool WorkloadDrawGroups::belongsToGroup(const WorkloadRing& workloads, const DrawGroup& group,
                                        const DrawGroupMember& member) {
    if (group.empty()) {
        return false;
    }
    // Only the first member is compared, so small differences cannot add up along a chain of
    // members that each resemble the one before.
    const DrawGroupMember& first = group.front();
    // Two projections of the same framebuffer pair share its addresses by definition and go
    // straight to the matrices.
    if (first.workloadIndex != member.workloadIndex || first.pairIndex != member.pairIndex) {
        const FramebufferPair& a = pairOf(workloads, first);
        const FramebufferPair& b = pairOf(workloads, member);
        // Depth addresses count only when both pairs have depth; a pair without depth can join one
        // that has it.
        if (a.hasDepth() && b.hasDepth() && a.depthAddress != b.depthAddress) {
            return false;
        }
        if (a.colorAddress != b.colorAddress || a.colorFmt != b.colorFmt || a.colorSiz != b.colorSiz ||
            a.colorWidth != b.colorWidth) {
            return false;
        }
    }
    const DrawData& dataA = workloads[first.workloadIndex].drawData;
    const DrawData& dataB = workloads[member.workloadIndex].drawData;
    const uint32_t tA = projectionOf(workloads, first).transformIndex;
    const uint32_t tB = projectionOf(workloads, member).transformIndex;
    const float4x4* viewA = transformOf(dataA.viewTransforms, tA);
    const float4x4* viewB = transformOf(dataB.viewTransforms, tB);
    const float4x4* projA = transformOf(dataA.projTransforms, tA);
    const float4x4* projB = transformOf(dataB.projTransforms, tB);
    if (viewA == nullptr || viewB == nullptr || projA == nullptr || projB == nullptr) {
        return false;  // a projection without its transforms pairs with nothing
    }
    // Both matrices must pass on their own. The tolerance of 1e-6 covers the sum over a matrix, so
    // this is close to equality.
    return matrixDifference(*viewA, *viewB) <= MatrixTolerance && matrixDifference(*projA, *projB) <= MatrixTolerance;
}

bool WorkloadDrawGroups::anyFreeCamera(const WorkloadRing& workloads) const {
    for (uint32_t w : workloadIndices) {
        if (workloads[w].freeCamera.enabled) {
            return true;
        }
    }
    return false;
}

} // namespace RO64
