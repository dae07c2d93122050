// The world transform pass: every world matrix at the frame's two weights, with the inverse
// transpose that turns normals.
#include <cmath>

#include "ro64/render/interpolation/interpolation_passes.h"

namespace RO64 {

namespace {

// Below this the inverse is not worth having: its elements would overflow or be noise.
constexpr float MinimumDeterminant = 1e-30f;

// Keeps pointers to the matrices and to the target, so both have to stay in place until the
// uploader has been submitted. The end is counted in matrices, not bytes.
BufferUploader::Upload matrixUpload(const std::vector<float4x4>& matrices, size_t count, BufferPair& target) {
    BufferUploader::Upload upload;
    upload.data = matrices.data();
    upload.end = count;
    upload.stride = sizeof(float4x4);
    upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
    upload.target = &target;
    return upload;
}

} // namespace

namespace FrameInterpolation {

float4x4 normalMatrix(const float4x4& m) {
    // Written as a negated >= so that a NaN determinant takes this way out too; a plain < would
    // let it through.
    if (!(std::fabs(determinant(m)) >= MinimumDeterminant)) {
        return float4x4();
    }
    // Keeps normals perpendicular under uneven scale: a matrix that doubles x gives normals half
    // their x. Elements may still overflow although the determinant passed, hence the check on the
    // result.
    const float4x4 result = transpose(inverse(m));
    return allFinite(result) ? result : float4x4();
}

void interpolateWorldTransforms(const InterpolationFrame& context) {
    for (uint32_t w : context.current->workloadIndices) {
        const DrawData& data = context.workloads[w].drawData;
        InterpolationOutputs& out = context.outputs[w];
        // Each transform then adds one matrix to all three lists, so position k in a list is the
        // transform's own index.
        out.worldMats.clear();
        out.invTWorldMats.clear();
        out.prevWorldMats.clear();
        const WorkloadInterpolation* record = context.recordOf(w);
        const DrawData* previousData =
            record != nullptr ? &context.workloads[record->prevWorkloadIndex].drawData : nullptr;
        for (size_t k = 0; k < data.worldTransforms.size(); ++k) {
            const float4x4& m = data.worldTransforms[k];
            // The record is tested first because previousData is null whenever it is.
            const InterpolatedTransform* transform =
                record != nullptr && k < record->worldRecords.size() && record->worldRecords[k].matched &&
                        record->worldRecords[k].prevIndex < previousData->worldTransforms.size()
                    ? &record->worldRecords[k]
                    : nullptr;
            // With no partner the recorded matrix serves for both weights, so the transform shows
            // no motion within the frame.
            if (transform == nullptr) {
                out.worldMats.push_back(m);
                out.invTWorldMats.push_back(normalMatrix(m));
                out.prevWorldMats.push_back(m);
                continue;
            }
            const float4x4& previous = previousData->worldTransforms[transform->prevIndex];
            // This is the same pair blended at the frame's earlier weight, not the previous
            // workload's matrix itself.
            out.prevWorldMats.push_back(transform->interpolate(context.previousWeight, previous, m, true));
            out.worldMats.push_back(transform->interpolate(context.currentWeight, previous, m, true));
            // Derived from the blended matrix instead of being blended on its own, so normals
            // agree with the positions drawn.
            out.invTWorldMats.push_back(normalMatrix(out.worldMats.back()));
        }
    }
}

void uploadWorldTransforms(const InterpolationFrame& context, InterpolationUploader& uploader) {
    uploader.uploads.clear();
    for (uint32_t w : context.current->workloadIndices) {
        Workload& workload = context.workloads[w];
        InterpolationOutputs& out = context.outputs[w];
        const std::vector<float4x4>& recorded = workload.drawData.worldTransforms;
        const size_t n = recorded.size();
        // Both lists must be complete before either is used; otherwise the recorded matrices go to
        // both buffers, so current and previous positions never come from different sources.
        const bool interpolated =
            context.previous != nullptr && out.worldMats.size() == n && out.prevWorldMats.size() == n;
        uploader.uploads.push_back(matrixUpload(interpolated ? out.worldMats : recorded, n,
                                                workload.drawBuffers[uint32_t(DrawRange::WorldTransforms)]));
        uploader.uploads.push_back(
            matrixUpload(interpolated ? out.prevWorldMats : recorded, n, out.prevWorldMatBuffer));
        // There is no recorded list to fall back on here, so the count is limited to the matrices
        // that were computed.
        uploader.uploads.push_back(
            matrixUpload(out.invTWorldMats, std::min(n, out.invTWorldMats.size()), out.invTWorldMatBuffer));
    }
    // One submission covers the uploads gathered from all the workloads.
    uploader.submit(context.worker);
}

} // namespace FrameInterpolation

} // namespace RO64
