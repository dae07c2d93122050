// Where frame interpolation joins the workload thread: pairing each workload with the one
// before it, and the per-frame passes that blend transforms, tiles and look-ats before a frame
// is drawn. Without hooks every workload is rendered as one frame.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/render/vertex_passes.h"
#include "ro64/render/workload_draw_groups.h"

namespace RO64 {

class BufferUploader;
class RenderWorker;

struct MatchResults {
    bool deltasUploaded = false;
    bool tilesMoved = false;
    bool lookAtsMatched = false;
};

// What the passes of one rendered frame work on.
struct InterpolationPassContext {
    RenderWorker* worker = nullptr;
    WorkloadRing* workloads = nullptr;
    WorkloadDrawGroups* currentGroups = nullptr;
    WorkloadDrawGroups* previousGroups = nullptr;
    float currentWeight = 1.0f;
    float previousWeight = 0.0f;
    float aspectRatioScale = 1.0f;
    MatchResults matchResults;
};

class FrameInterpolationHooks {
public:
    virtual ~FrameInterpolationHooks() = default;
    // Pairs the current workload's groups with the previous ones, on the workload thread.
    virtual MatchResults matchWorkloads(WorkloadDrawGroups& current, WorkloadDrawGroups& previous,
                                        WorkloadRing& workloads) = 0;
    // Runs the passes of one frame and appends the uploaders the frame must wait for, in pass
    // order.
    virtual void runPasses(const InterpolationPassContext& context, std::vector<BufferUploader*>& uploaders) = 0;
    // The world matrices a workload's world pass reads; none (no world pass) by default.
    virtual WorldMatrixBuffers worldMatrices(uint32_t workloadIndex) {
        (void)workloadIndex;
        return {};
    }
};

} // namespace RO64
