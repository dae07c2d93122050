// Workload matching: what in the current workload continues what in the previous one.
//
// Draw groups are paired by their matrices; the draws of two paired groups by a hash of their
// render state; and the paired draws give the candidate pairs of world transforms, tiles and
// look-at entries. Transforms with an id of the game's are paired by id, the others by draw
// order, best score first. Every pair fills the interpolation records of the current groups,
// which the per-frame passes then blend with.
//
// Runs on the workload thread only. Its scratch containers are per thread and reused, so a
// steady state allocates nothing.
#pragma once

#include <cfloat>
#include <cstdint>
#include <span>
#include <vector>

#include "ro64/common/gpu/buffer_uploader.h"
#include "ro64/render/interpolation/draw_group_members.h"
#include "ro64/render/frame_interpolation_hooks.h"
#include "ro64/render/workload_draw_groups.h"

namespace RO64 {

class RenderWorker;

// Gathered per workload while its transforms are paired.
struct InterpolationFlags {
    bool positionsChanged = false;
    bool texcoordsChanged = false;
};

// How far a previous world transform would have to move to become the current one.
struct TransformMatchScore {
    float translationDistance = FLT_MAX;  // from the predicted translation
    float axisDifference = FLT_MAX;       // of the three axis directions
    float screenDistance = FLT_MAX;       // of the origin on screen
    bool valid = false;                   // false: never a candidate (one side is mirrored)

    // The sum of the parts that are below the largest float.
    float total() const;
};

// One draw of a paired group, under its render-state key. `value` packs, from bit 0, the
// member's position in its group (10 bits), the draw's index in its projection (20 bits), and
// the order, tile and strict-tile flags (bits 30, 31, 32).
struct DrawKeyEntry {
    static constexpr uint64_t OrderFlag = uint64_t(1) << 30;
    static constexpr uint64_t TileFlag = uint64_t(1) << 31;
    static constexpr uint64_t StrictTileFlag = uint64_t(1) << 32;

    uint64_t key = 0;
    uint64_t value = 0;
    uint32_t sequence = 0;  // insertion order, so equal keys keep it
    uint32_t member = 0;    // the member's position in its group
    uint32_t draw = 0;      // the draw's index in its projection
};

// One call of matchWorkloads, shared by the steps below it.
struct WorkloadMatchState {
    WorkloadDrawGroups& current;
    const WorkloadDrawGroups& previous;
    std::span<Workload> workloads;
    std::vector<InterpolationFlags>& flags;  // per workload
    std::vector<uint8_t>& refilled;          // per workload: its record was refilled by this call
    bool tilesMoved = false;
    bool lookAtsMatched = false;

    // The record of a previous workload to carry on from: none unless the previous groups
    // were matched and the record is valid.
    const WorkloadInterpolation* previousRecord(uint32_t previousWorkload) const;
};

namespace FrameInterpolation {

// Matches the current groups against the previous ones and submits the deltas of vertex
// animation through `uploader` (the second draw-data uploader).
MatchResults matchWorkloads(WorkloadDrawGroups& current, RenderWorker* worker, std::span<Workload> workloads,
                                    const WorkloadDrawGroups& previous, BufferUploader* uploader);

// Rebuilds the workload's id list (ids other than 0 and 0xFFFFFFFF, whose groups do not
// ask for draw order) and its list of id-0 transforms.
void buildTransformIdMap(Workload& workload);

// Pairs the groups of one kind, closest matrices first; every group is paired while one of
// the other list is free.
void matchDrawGroups(WorkloadMatchState& state, const std::vector<DrawGroup>& currentList,
                     const std::vector<DrawGroup>& previousList);

// Pairs the view transforms, world transforms, tiles and look-ats of two groups.
void matchDrawGroupPair(WorkloadMatchState& state, const DrawGroup& currentGroup, const DrawGroup& previousGroup);

// Appends an entry for each draw of the projection, after entries of equal keys.
void collectDrawKeys(uint32_t memberPosition, const Workload& workload, const Projection& projection,
                     std::vector<DrawKeyEntry>& entries);

TransformMatchScore transformMatchScore(const float4x4& currentWorld, const float4x4& currentViewProj,
                                        const float4x4& previousWorld, const float4x4& previousViewProj,
                                        const InterpolatedTransform* previousRecord);

// Pairs world transform `current` of `workload` with `previous` of `previousWorkload`: fills
// its record and, for vertex animation, the position and texture-coordinate deltas.
void matchWorldTransform(Workload& workload, const Workload& previousWorkload, WorkloadInterpolation& record,
                         const WorkloadInterpolation* previousRecord, uint32_t current, uint32_t previous,
                         InterpolationFlags& flags);

} // namespace FrameInterpolation

} // namespace RO64
