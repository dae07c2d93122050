#include "ro64/hle/workload/task_budget.h"

#include "ro64/hle/workload/workload.h"

namespace RO64 {

TaskBudget::Counts TaskBudget::countsOf(const Workload& workload) {
    const DrawData& data = workload.drawData;
    Counts counts;
    counts.vertices = data.positions.size() / 3;
    counts.triangles = data.faceIndices.size() / 3;
    counts.drawCalls = workload.drawCallCount;
    counts.rawVertices = data.rawPositions.size() / 4;
    counts.loads = data.loadOperations.size();
    counts.pairs = workload.framebufferPairCount;
    return counts;
}

void TaskBudget::start(const Workload& workload, uint64_t frame) {
    base = countsOf(workload);
    baseFrame = frame;
}

TaskBudget::Passed TaskBudget::exceeded(const Workload& workload, uint64_t frame) {
    if (frame != baseFrame) {
        base = Counts();
        baseFrame = frame;
    }
    const Counts now = countsOf(workload);
    // A workload emptied without a new frame (a reset by the tools) counts from empty too.
    const auto added = [](uint64_t count, uint64_t before) { return count >= before ? count - before : count; };
    const struct {
        uint64_t added;
        uint64_t limit;
        const char* what;
    } checks[] = {
        {added(now.vertices, base.vertices), Vertices, "vertices"},
        {added(now.triangles, base.triangles), Triangles, "triangles"},
        {added(now.drawCalls, base.drawCalls), DrawCalls, "draw calls"},
        {added(now.rawVertices, base.rawVertices) / 6, Rectangles, "rectangles"},
        {added(now.loads, base.loads), Loads, "loads"},
        {added(now.pairs, base.pairs), FramebufferPairs, "framebuffer pairs"},
    };
    for (const auto& check : checks) {
        if (check.added > check.limit) return {check.what, check.limit};
    }
    return {};
}

} // namespace RO64
