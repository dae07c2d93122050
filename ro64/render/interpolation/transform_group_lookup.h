// The transform group of a workload's world or view-projection transform. An index out of
// range reads the default group, which every workload's list starts with.
#pragma once

#include <cstdint>

#include "ro64/hle/workload/draw_data.h"

namespace RO64 {

inline const TransformGroup& transformGroupAt(const DrawData& data, const std::vector<uint32_t>& groupIndices,
                                              uint32_t transform) {
    static const TransformGroup defaultGroup;
    if (transform >= groupIndices.size() || groupIndices[transform] >= data.transformGroups.size()) {
        return defaultGroup;
    }
    return data.transformGroups[groupIndices[transform]];
}

inline const TransformGroup& worldTransformGroup(const DrawData& data, uint32_t transform) {
    return transformGroupAt(data, data.worldTransformGroupIndices, transform);
}

inline const TransformGroup& viewTransformGroup(const DrawData& data, uint32_t transform) {
    return transformGroupAt(data, data.viewProjTransformGroupIndices, transform);
}

} // namespace RO64
