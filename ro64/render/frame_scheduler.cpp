/*
 * Decides how many frames a workload is shown as, how they blend, and which are dropped when time
 * runs short. While interpolating, plan adds the target rate to one counter, and frames shown,
 * skipped or dropped add the game rate to another; the difference carries over to the next
 * workload. plan must run before startBudget, which reads its rate and frame count.
 */
#include "ro64/render/frame_scheduler.h"

#include <algorithm>

namespace RO64 {

FrameScheduler::Plan FrameScheduler::plan(uint32_t game, uint32_t target, bool interpolationAllowed) {
    gameRate = game;
    targetRate = target;
    current = Plan();
    current.timeStep = game != 0 ? 1.0f / float(game) : 1.0f / 30.0f;
    current.interpolate = interpolationAllowed && game != 0 && target != 0 && target > game;
    if (!current.interpolate) {
        accumulatedTarget = 0;
        accumulatedGame = 0;
        lastGameRate = game;
        lastTargetRate = target;
        return current;
    }
    if (game != lastGameRate || target != lastTargetRate) {
        accumulatedTarget = 0;
        accumulatedGame = 0;
        lastGameRate = game;
        lastTargetRate = target;
    }
    // At 24 to 60 the first workload gets 60 / 24 = 2 frames, and the 12 left over give the next
    // one 72 / 24 = 3.
    accumulatedTarget += target;
    // At least one frame: a workload is always shown.
    int64_t frames = std::max<int64_t>(1, (accumulatedTarget - accumulatedGame) / int64_t(game));
    current.timeStep = 1.0f / float(target);
    if (frames > 1 && waitedForPresent) {
        accumulatedGame += game;
        frames -= 1;
        waitedForPresent = false;
    }
    current.frames = uint32_t(frames);
    return current;
}

void FrameScheduler::startBudget(int64_t elapsed) {
    budget = gameRate != 0 ? 1000000 / int64_t(gameRate) : 0;
    start = elapsed;
    remaining = budget - start;
    perFrame = remaining / int64_t(std::max(1u, current.frames));
}

bool FrameScheduler::dropFrame(uint32_t f, int64_t now, int64_t totalRenderTime, uint32_t renderedFrames) {
    if (f == 0 || budget == 0) {
        return false;
    }
    const int64_t spent = now - start;
    const int64_t average = renderedFrames != 0 ? totalRenderTime / int64_t(renderedFrames) : 0;
    if (spent > int64_t(f) * perFrame || average + spent > remaining) {
        // A dropped frame is still charged, so the next weights jump over it.
        accumulatedGame += gameRate;
        return true;
    }
    return false;
}

float FrameScheduler::targetWeight() const {
    // At 20 to 60 the current weights of three frames are 1/3, 2/3 and 1.
    const float weight = float(int64_t(targetRate) - accumulatedTarget + accumulatedGame) / float(targetRate);
    return std::clamp(weight, 0.0f, 1.0f);
}

FrameWeights FrameScheduler::nextWeights(bool paused, float pausedWeight) {
    FrameWeights weights;
    if (current.interpolate) {
        weights.previous = targetWeight();
        accumulatedGame += gameRate;
        weights.current = targetWeight();
    } else if (paused) {
        weights.current = pausedWeight;
        weights.previous = 1.0f - pausedWeight;
    }
    return weights;
}

void FrameScheduler::chargeStopped(uint32_t f) {
    if (f + 1 < current.frames) {
        // Charges the frames after f: stopping at frame 0 of 3 adds two, so the next plan does not
        // make up for them.
        accumulatedGame += int64_t(current.frames - f - 1) * int64_t(gameRate);
    }
}

} // namespace RO64
