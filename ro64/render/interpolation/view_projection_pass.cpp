// The view and projection pass: per draw group member, the view and projection matrices at
// the frame's two weights, corrected for the shown aspect ratio, or the free camera's.
#include <cmath>
#include <optional>

#include "ro64/common/math/matrix_interpolation.h"
#include "ro64/render/interpolation/interpolation_passes.h"
#include "ro64/render/interpolation/transform_group_lookup.h"

namespace RO64 {

namespace {

// Automatic mode corrects only viewports that carry this origin value.
constexpr uint16_t NoViewportOrigin = 0x800;

// A mode other than these two leaves the projection uncorrected.
enum AspectMode : uint8_t {
    AspectAutomatic = 0,
    AspectAlways = 2,
};

// The clip ratios lie four to a transform, so transform 2 reads entries 8 to 11. When the list is
// too short for all four, the ratios stay at 1, 1, -1, -1; a missing viewport leaves the default
// one.
FixedRect viewportRect(const DrawData& data, uint32_t t) {
    int16_t clip[4] = {1, 1, -1, -1};
    if (t * 4 + 3 < data.viewportClipRatios.size()) {
        for (uint32_t k = 0; k < 4; ++k) {
            clip[k] = int16_t(data.viewportClipRatios[t * 4 + k]);
        }
    }
    Viewport viewport;
    if (t < data.viewports.size()) {
        viewport = {data.viewports[t].scale, data.viewports[t].translate};
    }
    return FixedRect::fromViewport(viewport, clip);
}

// The factor of the projection's first column: 1, or the inverse of the aspect-ratio scale
// for a landscape viewport across the whole pair (in automatic mode) or always (mode 2).
float aspectFactor(const InterpolationFrame& context, const FramebufferPair& pair, const Projection& projection,
                   const DrawData& data) {
    const uint32_t t = projection.transformIndex;
    const uint8_t mode = viewTransformGroup(data, t).aspect;
    // Shown at 16:9, a 4:3 game has a scale of 1.333 and a factor of 0.75, which squeezes x so
    // that shapes keep their proportions on the wider picture.
    const float corrected = 1.0f / context.aspectRatioScale;
    if (mode == AspectAlways) {
        return corrected;
    }
    if (mode != AspectAutomatic) {
        return 1.0f;
    }
    // Only the part of the projection's bounds inside its viewport counts. An empty rectangle has
    // no extent to judge, so it gets no correction.
    const FixedRect r = projection.bounds.intersection(viewportRect(data, t));
    if (r.isEmpty()) {
        return 1.0f;
    }
    // A transform beyond the end of the origin list fails this test and stays uncorrected in
    // automatic mode.
    const bool noOrigin = t < data.viewportOrigins.size() && data.viewportOrigins[t] == NoViewportOrigin;
    const FixedRect& extent = pair.scissorBounds;
    // Both edges must reach or pass the pair's scissor bounds. A viewport over the left half of
    // the picture fails on its right edge and keeps factor 1.
    const bool fullWidth = r.left(false) <= extent.left(false) && r.right(false) >= extent.right(false);
    // The comparison is strict, so a square area does not count as landscape.
    const bool landscape = r.height(false, true) < r.width(false, true);
    return noOrigin && fullWidth && landscape ? corrected : 1.0f;
}

// Vectors multiply from the left here, with the view before the projection in the products below,
// so the x of all four rows makes up clip-space x. Scaling it changes the horizontal position and
// nothing else.
void scaleFirstColumn(float4x4& m, float factor) {
    for (int r = 0; r < 4; ++r) {
        m[size_t(r)].x *= factor;
    }
}

// Gives every transform its own matrices at both weights, so that transforms no group member
// reaches, or that the group pass skips, still have valid output. It also sizes the vectors that
// `interpolateDrawGroup` then writes by index.
void resetOutputs(const DrawData& data, InterpolationOutputs& out) {
    out.interpViewTransforms = data.viewTransforms;
    out.prevViewTransforms = data.viewTransforms;
    out.interpProjTransforms = data.projTransforms;
    out.prevProjTransforms = data.projTransforms;
    out.interpViewProjTransforms = data.viewProjTransforms;
    out.prevViewProjTransforms = data.viewProjTransforms;
}

} // namespace

const WorkloadInterpolation* InterpolationFrame::recordOf(uint32_t workload) const {
    // A record's valid flag can outlast the frame it was set for, so without previous groups the
    // record is ignored even when the flag is set. The previous workload's index is checked here
    // so that callers can use it directly.
    if (previous == nullptr || current == nullptr || workload >= current->interpolations.size()) {
        return nullptr;
    }
    const WorkloadInterpolation& record = current->interpolations[workload];
    return record.valid && record.prevWorkloadIndex < workloads.size() ? &record : nullptr;
}

namespace FrameInterpolation {

void interpolateDrawGroup(const InterpolationFrame& context, const DrawGroup& group, uint32_t groupIndex) {
    for (const DrawGroupMember& member : group) {
        const uint32_t w = member.workloadIndex;
        const Workload& workload = context.workloads[w];
        const DrawData& data = workload.drawData;
        const FramebufferPair& pair = memberPair(context.workloads, member);
        const Projection& projection = pair.projections[member.projectionIndex];
        const uint32_t t = projection.transformIndex;
        InterpolationOutputs& out = context.outputs[w];
        // A skipped member keeps the matrices that `resetOutputs` copied.
        if (projection.bounds.isNull() || t >= data.viewTransforms.size() || t >= data.projTransforms.size() ||
            t >= out.interpViewTransforms.size()) {
            continue;
        }

        // The matched transform of the previous workload, unless the free camera shows
        // this workload.
        const InterpolatedTransform* record = nullptr;
        const DrawData* previousData = nullptr;
        const WorkloadInterpolation* interpolation = context.recordOf(w);
        if (interpolation != nullptr && !workload.freeCamera.enabled && t < interpolation->viewRecords.size() &&
            interpolation->viewRecords[t].matched) {
            const DrawData& candidate = context.workloads[interpolation->prevWorkloadIndex].drawData;
            const uint32_t q = interpolation->viewRecords[t].prevIndex;
            // The record is taken only when its previous index fits both lists, so the blend below
            // can index them unchecked.
            if (q < candidate.viewTransforms.size() && q < candidate.projTransforms.size()) {
                record = &interpolation->viewRecords[t];
                previousData = &candidate;
            }
        }

        const float factor = aspectFactor(context, pair, projection, data);
        float4x4 view = data.viewTransforms[t];
        float4x4 proj = data.projTransforms[t];
        const FreeCamera& camera = workload.freeCamera;
        // Perspective and orthographic groups are both numbered from 0, so the index alone could
        // also pick an orthographic group; the type check rules that out.
        if (camera.enabled && projection.type == Projection::Perspective && camera.group == int32_t(groupIndex)) {
            view = camera.viewMatrix;
            proj = camera.projMatrix;
        }
        // Comes after the camera's matrices were chosen, so the free camera's projection is
        // corrected as well. `proj` is a copy, and the workload's own matrix stays unscaled for
        // the next rendered frame.
        scaleFirstColumn(proj, factor);

        // Without a record both weights show the same matrices, so the transform has no motion
        // between rendered frames.
        float4x4 previousView = view;
        float4x4 previousProj = proj;
        if (record != nullptr) {
            const float4x4& previousViewMatrix = previousData->viewTransforms[record->prevIndex];
            float4x4 previousProjMatrix = previousData->projTransforms[record->prevIndex];
            // Both ends of the blend need the same factor, or the picture would stretch sideways
            // as the weight moves.
            scaleFirstColumn(previousProjMatrix, factor);
            // The previous weight must be done first, while `view` is still the current matrix.
            // For an element moving from 0 to 8 with weights 0.25 and 0.5, this order gives 2 and
            // 4; the reverse order would blend towards 4 and give 1 for the previous weight.
            previousView = record->interpolate(context.previousWeight, previousViewMatrix, view, true);
            view = record->interpolate(context.currentWeight, previousViewMatrix, view, true);
            // The projection moves only along with the view's translation or rotation. Otherwise
            // both weights use the current projection. As above, the previous weight is done
            // before `proj` is overwritten.
            if (record->interpolateTranslation || record->interpolateRotation) {
                previousProj = matrixLerp(previousProjMatrix, proj, context.previousWeight);
                proj = matrixLerp(previousProjMatrix, proj, context.currentWeight);
            }
        }
        out.interpViewTransforms[t] = view;
        out.interpProjTransforms[t] = proj;
        out.prevViewTransforms[t] = previousView;
        out.prevProjTransforms[t] = previousProj;
        // The products are built from the blended parts rather than blended themselves, so they
        // agree with the separate view and projection outputs.
        out.interpViewProjTransforms[t] = mul(view, proj);
        out.prevViewProjTransforms[t] = mul(previousView, previousProj);
    }
}

void interpolateDraws(const InterpolationFrame& context) {
    // All outputs are reset before the first group runs. The groups can share a workload's
    // vectors, so a reset between groups would wipe what earlier ones wrote.
    for (uint32_t w : context.current->workloadIndices) {
        resetOutputs(context.workloads[w].drawData, context.outputs[w]);
    }
    for (uint32_t j = 0; j < context.current->perspectiveGroups.size(); ++j) {
        interpolateDrawGroup(context, context.current->perspectiveGroups[j], j);
    }
    for (uint32_t j = 0; j < context.current->orthographicGroups.size(); ++j) {
        interpolateDrawGroup(context, context.current->orthographicGroups[j], j);
    }
}

void uploadViewProjTransforms(const InterpolationFrame& context, InterpolationUploader& uploader) {
    uploader.uploads.clear();
    for (uint32_t w : context.current->workloadIndices) {
        // Only the combined matrices at the current weight are uploaded here. Every listed
        // workload is sent, with or without a record, because the aspect correction and the free
        // camera change matrices that have no match.
        const std::vector<float4x4>& matrices = context.outputs[w].interpViewProjTransforms;
        BufferUploader::Upload upload;
        upload.data = matrices.data();
        upload.end = matrices.size();
        upload.stride = sizeof(float4x4);
        upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
        upload.target = &context.workloads[w].drawBuffers[uint32_t(DrawRange::ViewProjTransforms)];
        uploader.uploads.push_back(upload);
    }
    uploader.submit(context.worker);
}

} // namespace FrameInterpolation

} // namespace RO64
