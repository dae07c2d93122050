// Frame interpolation as the workload thread reaches it: workload matching, the four
// per-frame passes with their uploaders, and the world matrices that the world pass reads.
// Owns the pass uploaders (each with its "RO64 Buffer" thread) and the passes' outputs per
// ring slot.
#pragma once

#include <array>

#include "ro64/render/frame_interpolation_hooks.h"
#include "ro64/render/interpolation/interpolation_outputs.h"
#include "ro64/render/interpolation/interpolation_uploader.h"

namespace RO64 {

class FrameInterpolator : public FrameInterpolationHooks {
public:
    // `worker` is the "Workload Graphics" worker; `deltaUploader` the draw-data uploader that
    // carries the deltas of vertex animation. Starts the four pass uploaders on the device.
    FrameInterpolator(rhi::RenderDevice* device, RenderWorker* worker, BufferUploader* deltaUploader);
    ~FrameInterpolator() override;
    FrameInterpolator(const FrameInterpolator&) = delete;
    FrameInterpolator& operator=(const FrameInterpolator&) = delete;

    MatchResults matchWorkloads(WorkloadDrawGroups& current, WorkloadDrawGroups& previous,
                                WorkloadRing& workloads) override;
    void runPasses(const InterpolationPassContext& context, std::vector<BufferUploader*>& uploaders) override;
    // The buffers the last passes uploaded for that slot: the workload's world matrices, and
    // their inverse transposes and previous-frame matrices.
    WorldMatrixBuffers worldMatrices(uint32_t workloadIndex) override;

    const InterpolationOutputs& outputsOf(uint32_t workloadIndex) const { return outputs[workloadIndex]; }

private:
    RenderWorker* worker;
    BufferUploader* deltaUploader;
    WorkloadRing* ring = nullptr;  // of the last passes
    InterpolationUploaders uploaders;
    std::array<InterpolationOutputs, WorkloadDrawGroups::InterpolationSlots> outputs;
};

} // namespace RO64
