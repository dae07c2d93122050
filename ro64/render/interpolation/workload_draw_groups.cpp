/*
 * Looks through the listed workloads for one with its free camera on, skipping indices beyond the
 * given span.
 */
#include "ro64/render/interpolation/workload_draw_groups.h"

namespace RO64 {

bool WorkloadDrawGroups::anyFreeCamera(std::span<const Workload> workloads) const {
    for (uint32_t index : workloadIndices) {
        if (index < workloads.size() && workloads[index].freeCamera.enabled) {
            return true;
        }
    }
    return false;
}

} // namespace RO64
