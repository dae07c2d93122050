// The framebuffer pair and the projection that a draw-group member names.
#pragma once

#include <span>

#include "ro64/render/workload_draw_groups.h"

namespace RO64 {

inline const FramebufferPair& memberPair(std::span<const Workload> workloads, const DrawGroupMember& member) {
    return workloads[member.workloadIndex].framebufferPairs[member.pairIndex];
}

inline const Projection& memberProjection(std::span<const Workload> workloads, const DrawGroupMember& member) {
    return memberPair(workloads, member).projections[member.projectionIndex];
}

} // namespace RO64
