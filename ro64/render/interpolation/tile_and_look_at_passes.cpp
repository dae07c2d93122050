// The tile and look-at passes: scrolling tiles and turning look-at directions at the
// frame's weight, for the workloads that matching filled.
#include "ro64/render/interpolation/interpolation_passes.h"

namespace RO64 {

namespace {

// Describes an upload of the whole vector. Only the data pointer and the element count are taken,
// so the vector must not be resized or reassigned before the copy is done.
template <typename T>
BufferUploader::Upload recordUpload(const std::vector<T>& records, BufferPair& target) {
    BufferUploader::Upload upload;
    upload.data = records.data();
    upload.end = records.size();
    upload.stride = sizeof(T);
    upload.bufferFlags = rhi::RenderBufferFlag::STORAGE;
    upload.target = &target;
    return upload;
}

// Weight 0 gives the base and weight 1 the coordinate: base 8, coordinate 12 and weight 0.25 give
// 9. The weight is not clamped.
float blend(float base, float coordinate, float weight) { return base + (coordinate - base) * weight; }

} // namespace

namespace FrameInterpolation {

void interpolateTiles(const InterpolationFrame& context) {
    const float weight = context.currentWeight;
    for (uint32_t w : context.current->workloadIndices) {
        const WorkloadInterpolation* record = context.recordOf(w);
        if (record == nullptr) {
            continue;
        }
        std::vector<RDPTile>& tiles = context.outputs[w].interpRdpTiles;
        // Starts from a fresh copy for every rendered frame, so that the blend reads the
        // workload's own coordinates. Blending the last frame's output again would compound the
        // weights. Tiles without a match keep the copied values.
        tiles = context.workloads[w].drawData.rdpTiles;
        for (size_t i = 0; i < tiles.size() && i < record->tileRecords.size(); ++i) {
            const TileInterpolation& tile = record->tileRecords[i];
            if (!tile.matched) {
                continue;
            }
            tiles[i].uls = blend(tile.base.x, tiles[i].uls, weight);
            tiles[i].ult = blend(tile.base.y, tiles[i].ult, weight);
            tiles[i].lrs = blend(tile.base.z, tiles[i].lrs, weight);
            tiles[i].lrt = blend(tile.base.w, tiles[i].lrt, weight);
        }
    }
}

void uploadTiles(const InterpolationFrame& context, InterpolationUploader& uploader) {
    uploader.uploads.clear();
    for (uint32_t w : context.current->workloadIndices) {
        // The same condition as in `interpolateTiles`, so only workloads whose outputs that pass
        // has just filled are sent.
        if (context.recordOf(w) != nullptr) {
            BufferPair& target = context.workloads[w].drawBuffers[uint32_t(DrawRange::RDPTiles)];
            uploader.uploads.push_back(recordUpload(context.outputs[w].interpRdpTiles, target));
        }
    }
    // With no usable record there is nothing to send, and the uploader is not touched.
    if (!uploader.uploads.empty()) {
        uploader.submit(context.worker);
    }
}

void interpolateLookAts(const InterpolationFrame& context) {
    // The deltas are current minus previous, so the pass steps back from the current direction by
    // the part of the motion still to come. With a component of 1.0, a delta of 0.4 and weight
    // 0.25, the remaining part is 0.75 and the result 0.7; at weight 1 the current direction stays
    // unchanged.
    const float remaining = 1.0f - context.currentWeight;
    for (uint32_t w : context.current->workloadIndices) {
        const WorkloadInterpolation* record = context.recordOf(w);
        if (record == nullptr) {
            continue;
        }
        std::vector<RSPLookAt>& lookAts = context.outputs[w].interpLookAts;
        // Copied anew for the same reason as the tiles: the step back must start from the current
        // directions, not from those of the last rendered frame.
        lookAts = context.workloads[w].drawData.lookAtRecords;
        for (size_t i = 0; i < lookAts.size() && i < record->lookAtRecords.size(); ++i) {
            const LookAtInterpolation& lookAt = record->lookAtRecords[i];
            if (lookAt.matched) {
                lookAts[i].x = lookAts[i].x - remaining * lookAt.deltaX.xyz();
                lookAts[i].y = lookAts[i].y - remaining * lookAt.deltaY.xyz();
            }
        }
    }
}

void uploadLookAts(const InterpolationFrame& context, InterpolationUploader& uploader) {
    uploader.uploads.clear();
    for (uint32_t w : context.current->workloadIndices) {
        // Workloads without a record were skipped by `interpolateLookAts`, so their output vectors
        // may hold older data and are left out.
        if (context.recordOf(w) != nullptr) {
            BufferPair& target = context.workloads[w].drawBuffers[uint32_t(DrawRange::LookAtRecords)];
            uploader.uploads.push_back(recordUpload(context.outputs[w].interpLookAts, target));
        }
    }
    if (!uploader.uploads.empty()) {
        uploader.submit(context.worker);
    }
}

} // namespace FrameInterpolation

} // namespace RO64
