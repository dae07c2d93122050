// Which interpolation passes a frame runs, and the uploaders it then waits for.
#include "ro64/render/interpolation/interpolation_passes.h"

#include <cmath>

namespace RO64 {

namespace {

// A free camera replaces matrices even where nothing was matched, so a single enabled one among
// the listed workloads is enough to need the view pass. The listed indices are used unchecked and
// must lie within the workload span.
bool freeCameraShown(const InterpolationFrame& frame) {
    for (uint32_t w : frame.current->workloadIndices) {
        if (frame.workloads[w].freeCamera.enabled) {
            return true;
        }
    }
    return false;
}

} // namespace

namespace FrameInterpolation {

InterpolationPassesRun runPasses(const InterpolationFrame& context, const MatchResults& matching,
                                 InterpolationUploaders& uploaders) {
    InterpolationPassesRun run;
    const bool previousMatched = context.previous != nullptr && context.previous->matched;
    // A scale within 1e-6 of 1 counts as uncorrected. A scale of 1.333 runs the pass even on a
    // first frame that has no previous groups, because the correction needs no match.
    run.viewProjection = std::fabs(context.aspectRatioScale - 1.0f) > 1e-6f || previousMatched ||
                         freeCameraShown(context);
    run.worldTransforms = previousMatched;
    run.tiles = matching.tilesMoved;
    run.lookAts = matching.lookAtsMatched;
    // Each pass fills its output vectors before its upload is set up, because the upload takes
    // their data pointers and sizes, and a later reassignment could leave it with stale ones.
    if (run.viewProjection) {
        interpolateDraws(context);
        uploadViewProjTransforms(context, uploaders.viewProjection);
    }
    if (run.worldTransforms) {
        interpolateWorldTransforms(context);
        uploadWorldTransforms(context, uploaders.worldTransforms);
    }
    if (run.tiles) {
        interpolateTiles(context);
        uploadTiles(context, uploaders.tiles);
    }
    if (run.lookAts) {
        interpolateLookAts(context);
        uploadLookAts(context, uploaders.lookAts);
    }
    return run;
}

void listPassUploaders(const InterpolationPassesRun& run, InterpolationUploaders& uploaders,
                       std::vector<BufferUploader*>& list) {
    // The run's flags decide which uploaders are listed, because the upload list of a pass that
    // did not run may still hold an earlier frame's entries.
    const std::pair<bool, InterpolationUploader*> passes[] = {{run.viewProjection, &uploaders.viewProjection},
                                                              {run.worldTransforms, &uploaders.worldTransforms},
                                                              {run.tiles, &uploaders.tiles},
                                                              {run.lookAts, &uploaders.lookAts}};
    for (const auto& [ran, uploader] : passes) {
        // An uploader that was never set up, or was released, is null and has nothing to wait for.
        if (ran && uploader->uploader != nullptr) {
            list.push_back(uploader->uploader.get());
        }
    }
}

} // namespace FrameInterpolation

} // namespace RO64
