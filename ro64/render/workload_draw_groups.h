// The draw groups of a workload: its perspective and orthographic projections sorted into
// groups that draw into the same framebuffer with the same view and projection matrices, the
// unit in which frame interpolation pairs one workload with the one before it. The workload
// thread keeps two of these records and alternates between them (current and previous).
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "ro64/hle/presets/preset_records.h"
#include "ro64/hle/workload/workload.h"
#include "ro64/render/workload_interpolation.h"

namespace RO64 {

struct DrawGroupMember {
    uint32_t workloadIndex = 0;  // ring slot
    uint32_t pairIndex = 0;
    uint32_t projectionIndex = 0;

    bool operator==(const DrawGroupMember&) const = default;
};

// In the order `build` found them; the first member represents the group.
using DrawGroup = std::vector<DrawGroupMember>;

// The ring's workloads by slot.
using WorkloadRing = std::array<Workload, 4>;

class WorkloadDrawGroups {
public:
    static constexpr uint32_t InterpolationSlots = 4;
    // Largest summed element difference of two matrices that still count as the same.
    static constexpr float MatrixTolerance = 1e-6f;

    // Rebuilds the groups of the listed workloads; keeps the four interpolation records.
    void build(const WorkloadRing& workloads, const uint32_t* indices, uint32_t count);
    // Whether `member` belongs to `group` (the test of `build`).
    static bool belongsToGroup(const WorkloadRing& workloads, const DrawGroup& group, const DrawGroupMember& member);
    // Whether a listed workload shows the debugger's free camera.
    bool anyFreeCamera(const WorkloadRing& workloads) const;
    // Whether the groups describe exactly that one workload.
    bool describes(uint32_t workloadIndex) const {
        return !workloadIndices.empty() && workloadIndices.front() == workloadIndex;
    }

    PresetScene scene;
    std::vector<WorkloadInterpolation> interpolations;
    std::vector<DrawGroup> perspectiveGroups;
    std::vector<DrawGroup> orthographicGroups;
    std::vector<uint32_t> workloadIndices;
    bool matched = false;
};

} // namespace RO64
