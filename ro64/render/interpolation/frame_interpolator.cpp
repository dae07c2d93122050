/*
 * Ties workload matching, the interpolation passes and the world matrix lookup to one set of
 * uploaders and per-slot outputs. runPasses fills the outputs and remembers the ring it was given;
 * worldMatrices later reads buffers from both, so it describes the most recent run. Uploaders are
 * set up in the constructor and released in the destructor.
 */
#include "ro64/render/interpolation/frame_interpolator.h"

#include "ro64/common/gpu/render_worker.h"
#include "ro64/render/interpolation/interpolation_passes.h"

namespace RO64 {

FrameInterpolator::FrameInterpolator(rhi::RenderDevice* device, RenderWorker* worker_, BufferUploader* deltaUploader_)
    : worker(worker_), deltaUploader(deltaUploader_) {
    uploaders.setup(device);
}

FrameInterpolator::~FrameInterpolator() { uploaders.release(); }

MatchResults FrameInterpolator::matchWorkloads(WorkloadDrawGroups& current, WorkloadDrawGroups& previous,
                                               WorkloadRing& workloads) {
    return FrameInterpolation::matchWorkloads(current, worker, workloads, previous, deltaUploader);
}

void FrameInterpolator::runPasses(const InterpolationPassContext& context, std::vector<BufferUploader*>& list) {
    // Returning here leaves the ring and outputs of the last run in place.
    if (context.workloads == nullptr || context.currentGroups == nullptr) {
        return;
    }
    ring = context.workloads;
    InterpolationFrame frame;
    // The context's worker takes precedence over the one given at construction.
    frame.worker = context.worker != nullptr ? context.worker : worker;
    frame.workloads = *context.workloads;
    frame.outputs = outputs;
    frame.current = context.currentGroups;
    frame.previous = context.previousGroups;
    frame.currentWeight = context.currentWeight;
    frame.previousWeight = context.previousWeight;
    frame.aspectRatioScale = context.aspectRatioScale;
    const InterpolationPassesRun run = FrameInterpolation::runPasses(frame, context.matchResults, uploaders);
    FrameInterpolation::listPassUploaders(run, uploaders, list);
}

WorldMatrixBuffers FrameInterpolator::worldMatrices(uint32_t workloadIndex) {
    // Before the first run there is no ring, and the result is an empty set of buffers.
    if (ring == nullptr || workloadIndex >= ring->size()) {
        return {};
    }
    const InterpolationOutputs& out = outputs[workloadIndex];
    WorldMatrixBuffers buffers;
    buffers.worldMats = (*ring)[workloadIndex].drawBuffers[uint32_t(DrawRange::WorldTransforms)].defaultBuffer.get();
    buffers.invTWorldMats = out.invTWorldMatBuffer.defaultBuffer.get();
    buffers.prevWorldMats = out.prevWorldMatBuffer.defaultBuffer.get();
    buffers.count = out.worldMats.size();
    return buffers;
}

} // namespace RO64
