// What workload matching learned about one workload: for every view-projection transform,
// world transform, RDP tile and look-at entry, which one of the previous workload it continues
// and how to blend toward it. One record per ring slot; a record stays valid after its slot is
// reused until matching fills it again.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/render/interpolation/interpolated_transform.h"

namespace RO64 {

struct TileInterpolation {
    float4 delta;  // per-frame motion of uls, ult, lrs, lrt in 10.2 units
    float4 base;   // the coordinates the interpolation starts from
    bool matched = false;
};

struct LookAtInterpolation {
    float4 deltaX;  // current minus previous X direction; w 0
    float4 deltaY;
    bool matched = false;
};

struct WorkloadInterpolation {
    std::vector<InterpolatedTransform> viewRecords;
    std::vector<InterpolatedTransform> worldRecords;
    std::vector<TileInterpolation> tileRecords;
    std::vector<LookAtInterpolation> lookAtRecords;
    std::vector<bool> usedPrevWorldTransforms;
    std::vector<bool> usedPrevTiles;
    std::vector<bool> usedPrevLookAts;
    uint32_t prevWorkloadIndex = 0;
    bool valid = false;
};

} // namespace RO64
