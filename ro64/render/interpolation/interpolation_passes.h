// The per-frame interpolation passes: for every frame rendered from a workload, the view and
// projection matrices of its draw groups, its world matrices, tiles and look-at directions at
// the frame's weights, each pass uploaded through its own uploader into the workload's GPU
// buffers. The view pass also applies the aspect-ratio correction and the free camera.
//
// Run on the workload thread; each pass's outputs stay as they are until its upload was
// copied.
#pragma once

#include <span>
#include <vector>

#include "ro64/render/interpolation/interpolation_outputs.h"
#include "ro64/render/interpolation/interpolation_uploader.h"
#include "ro64/render/interpolation/draw_group_members.h"
#include "ro64/render/workload_draw_groups.h"
#include "ro64/render/interpolation/workload_matching.h"

namespace RO64 {

// One rendered frame. Weights run from 0 (the previous workload) to 1 (the current one);
// the previous weight is that of the frame rendered before this one.
struct InterpolationFrame {
    RenderWorker* worker = nullptr;
    std::span<Workload> workloads;
    std::span<InterpolationOutputs> outputs;  // one per workload
    const WorkloadDrawGroups* current = nullptr;
    const WorkloadDrawGroups* previous = nullptr;  // null when none are given
    float currentWeight = 1.0f;
    float previousWeight = 0.0f;
    float aspectRatioScale = 1.0f;  // the shown aspect ratio over the game's

    // The matching record of a current workload, when the previous groups are given and
    // matching filled it.
    const WorkloadInterpolation* recordOf(uint32_t workload) const;
};

// Which passes ran, in pass order.
struct InterpolationPassesRun {
    bool viewProjection = false;
    bool worldTransforms = false;
    bool tiles = false;
    bool lookAts = false;
};

namespace FrameInterpolation {

void interpolateDraws(const InterpolationFrame& context);
void interpolateDrawGroup(const InterpolationFrame& context, const DrawGroup& group, uint32_t groupIndex);
void uploadViewProjTransforms(const InterpolationFrame& context, InterpolationUploader& uploader);

void interpolateWorldTransforms(const InterpolationFrame& context);
void uploadWorldTransforms(const InterpolationFrame& context, InterpolationUploader& uploader);

void interpolateTiles(const InterpolationFrame& context);
void uploadTiles(const InterpolationFrame& context, InterpolationUploader& uploader);

void interpolateLookAts(const InterpolationFrame& context);
void uploadLookAts(const InterpolationFrame& context, InterpolationUploader& uploader);

// The inverse transpose of m, for normals; a matrix too close to singular to invert (an
// object scaled to nothing) gives the zero matrix instead of infinities.
float4x4 normalMatrix(const float4x4& m);

// Runs each pass whose condition holds: the view pass when the aspect ratio is corrected,
// the previous groups were matched or a free camera is on; the world pass when the previous
// groups were matched; the tile and look-at passes when matching found them moving.
InterpolationPassesRun runPasses(const InterpolationFrame& context, const MatchResults& matching,
                                 InterpolationUploaders& uploaders);

// Appends the uploaders of the passes that ran, in pass order, for the frame to wait for.
void listPassUploaders(const InterpolationPassesRun& run, InterpolationUploaders& uploaders,
                       std::vector<BufferUploader*>& list);

} // namespace FrameInterpolation

} // namespace RO64
