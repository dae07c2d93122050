// The draw groups of a workload and what workload matching learned about it: projections
// that draw into the same image with the same view and projection matrices form a group,
// and frame interpolation pairs the groups, and then their transforms, tiles and look-ats,
// with those of the workload before.
//
// Only the workload thread touches these records; no lock is taken.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/presets/preset_records.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/interpolation/interpolated_transform.h"

namespace RO64 {

// One projection of a workload: the workload's ring slot, the framebuffer pair in it and the
// projection in the pair.
struct DrawGroupMember {
    uint32_t workloadIndex = 0;
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;
};

// In the order found; the first member stands for the group.
using DrawGroup = std::vector<DrawGroupMember>;

// The scrolling of one RDP tile, in the tile's 10.2 coordinates held as floats.
struct TileInterpolation {
    float4 delta;  // uls, ult, lrs, lrt: per-frame motion
    float4 base;   // the coordinates the blend starts from
    bool matched = false;
};

// Current minus previous of the two directions of a look-at entry (x, y, z; w is 0).
struct LookAtInterpolation {
    float4 deltaX;
    float4 deltaY;
    bool matched = false;
};

// What matching learned about one workload of the current groups.
struct WorkloadInterpolation {
    std::vector<InterpolatedTransform> viewRecords;   // per view-projection transform
    std::vector<InterpolatedTransform> worldRecords;  // per world transform
    std::vector<TileInterpolation> tileRecords;       // per RDP tile
    std::vector<LookAtInterpolation> lookAtRecords;   // per look-at entry
    // One flag per transform, tile and look-at entry of the previous workload: already paired.
    std::vector<bool> usedPrevWorldTransforms;
    std::vector<bool> usedPrevTiles;
    std::vector<bool> usedPrevLookAts;
    uint32_t prevWorkloadIndex = 0;
    // Filled by matching; stays set until matching fills the record again.
    bool valid = false;
};

struct WorkloadDrawGroups {
    static constexpr uint32_t InterpolationCount = 4;  // one per ring slot

    // True when a listed workload has the debugger's free camera on.
    bool anyFreeCamera(std::span<const Workload> workloads) const;

    PresetScene scene;
    std::vector<WorkloadInterpolation> interpolations = std::vector<WorkloadInterpolation>(InterpolationCount);
    std::vector<DrawGroup> perspectiveGroups;
    std::vector<DrawGroup> orthographicGroups;
    std::vector<uint32_t> workloadIndices;  // the workloads the groups describe
    bool matched = false;  // set by workload matching
};

inline const FramebufferPair& memberPair(std::span<const Workload> workloads, const DrawGroupMember& member) {
    return workloads[member.workloadIndex].framebufferPairs[member.pairIndex];
}
inline const Projection& memberProjection(std::span<const Workload> workloads, const DrawGroupMember& member) {
    return memberPair(workloads, member).projections[member.projectionIndex];
}

} // namespace RO64
