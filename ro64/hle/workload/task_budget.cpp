/*
 * Sets how far one graphics task may grow the workload's arrays and counts, and names the limit
 * that it passed. Both start and exceeded go through countFrom, which stores ceilings and not
 * amounts used, so a later check is a plain comparison.
 */
#include "ro64/hle/workload/task_budget.h"

namespace RO64 {

void TaskBudget::start(const Workload& workload, uint64_t frame) {
    const DrawData& data = workload.drawData;
    countFrom(workload,
              {data.positions.size(), data.faceIndices.size(), workload.drawCallCount, data.rawPositions.size(),
               data.loadOperations.size(), workload.framebufferPairCount},
              frame);
}

void TaskBudget::countFrom(const Workload& workload, const Reach& held, uint64_t frame) {
    counted = &workload;
    reach.positions = held.positions + 3 * Vertices;
    reach.faceIndices = held.faceIndices + 3 * Triangles;
    reach.drawCalls = held.drawCalls + DrawCalls;
    // A rectangle is 6 vertices of 4 floats, so a task that starts on an empty workload may reach
    // 24 * 262,144 = 6,291,456 floats.
    reach.rawPositions = held.rawPositions + 4 * 6 * Rectangles;
    reach.loads = held.loads + Loads;
    reach.pairs = held.pairs + FramebufferPairs;
    countedFrame = frame;
}

TaskBudget::Passed TaskBudget::exceeded(const Workload& workload, uint64_t frame) {
    if (counted == nullptr || frame != countedFrame) {
        // The frame handed over took what it held along.
        countFrom(workload, Reach(), frame);
        if (within(frame)) {
            return {};
        }
    }
    const DrawData& data = workload.drawData;
    if (data.positions.size() > reach.positions) return {"vertices", Vertices};
    if (data.faceIndices.size() > reach.faceIndices) return {"triangles", Triangles};
    if (workload.drawCallCount > reach.drawCalls) return {"draw calls", DrawCalls};
    if (data.rawPositions.size() > reach.rawPositions) return {"rectangles", Rectangles};
    if (data.loadOperations.size() > reach.loads) return {"loads", Loads};
    // Reached when none of the five tests above held, which leaves the pairs as the limit passed.
    return {"framebuffer pairs", FramebufferPairs};
}

} // namespace RO64
