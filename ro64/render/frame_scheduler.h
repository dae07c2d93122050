// How many frames the workload thread renders from one workload and with which weights: one
// frame at the game's own rate, or several interpolated frames when the presentation rate is
// above it. The accumulators count target and game ticks, so that frames per workload average
// out to target rate / game rate (30 Hz on 144 Hz: 4, 5, 5, 5, 5). Frames that would not finish
// within the game frame's time are dropped, and one frame fewer is planned after the renderer
// had to wait for the presenter.
//
// Pure bookkeeping: times are microseconds that the caller reads from its own clock.
#pragma once

#include <cstdint>

namespace RO64 {

struct FrameWeights {
    float previous = 0.0f;
    float current = 1.0f;
};

class FrameScheduler {
public:
    struct Plan {
        uint32_t frames = 1;
        float timeStep = 1.0f / 30.0f;
        bool interpolate = false;
    };

    // Plans one workload. `interpolationAllowed` is whether the workload may be interpolated at
    // all (not paused, a displayed framebuffer known); interpolation also needs a game rate
    // and a target rate above it.
    Plan plan(uint32_t gameRate, uint32_t targetRate, bool interpolationAllowed);

    // Starts the workload's time budget: one game frame, counted from the workload's start;
    // `elapsed` is the time already spent on it.
    void startBudget(int64_t elapsed);
    // Whether frame f (from 0) is to be dropped at elapsed time `now`, given the render time of
    // the frames rendered so far; a dropped frame is charged to the game accumulator.
    bool dropFrame(uint32_t f, int64_t now, int64_t totalRenderTime, uint32_t renderedFrames);
    // The weights of the next frame rendered; advances the game accumulator when interpolating.
    FrameWeights nextWeights(bool paused, float pausedWeight);
    // The loop stopped after frame f: the frames it skips are charged.
    void chargeStopped(uint32_t f);
    // The renderer had to wait for the presenter; the next plan renders one frame fewer.
    void markWaitedForPresent() { waitedForPresent = true; }
    bool hasWaitedForPresent() const { return waitedForPresent; }

    int64_t accumulatedTarget = 0;
    int64_t accumulatedGame = 0;
    uint32_t lastGameRate = 0;
    uint32_t lastTargetRate = 0;
    bool waitedForPresent = false;

private:
    float targetWeight() const;

    Plan current;
    uint32_t gameRate = 0;
    uint32_t targetRate = 0;
    int64_t budget = 0;
    int64_t start = 0;
    int64_t remaining = 0;
    int64_t perFrame = 0;
};

} // namespace RO64
