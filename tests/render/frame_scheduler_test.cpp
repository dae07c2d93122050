/*
 * Checks that a target rate above the game's own splits a workload into the right number of
 * frames, blended with the right weights. A test plans a workload, starts its budget, then takes
 * weights for the frames it draws, drops frames that are late or charges those it skips. The
 * scheduler carries its accumulators from one workload to the next, so the calls have to come in
 * this order, and table cases each get a fresh scheduler.
 */
#include "ro64/render/frame_scheduler.h"

#include <vector>

#include <gtest/gtest.h>

namespace {

using RO64::FrameScheduler;
using RO64::FrameWeights;

struct Frames {
    std::vector<uint32_t> counts;
    std::vector<FrameWeights> weights;
};

// Plans `workloads` workloads and renders every frame, none dropped.
Frames run(FrameScheduler& scheduler, uint32_t gameRate, uint32_t targetRate, int workloads) {
    Frames frames;
    for (int w = 0; w < workloads; w++) {
        const FrameScheduler::Plan plan = scheduler.plan(gameRate, targetRate, true);
        frames.counts.push_back(plan.frames);
        scheduler.startBudget(0);
        for (uint32_t f = 0; f < plan.frames; f++) {
            // Taking the weights moves the scheduler on by one frame, so it happens once per
            // planned frame; a missing call would shift the weights of the next workload.
            frames.weights.push_back(scheduler.nextWeights(false, 1.0f));
        }
    }
    return frames;
}

TEST(FrameScheduler, FramesPerWorkloadFollowTheRates) {
    struct Case {
        uint32_t game;
        uint32_t target;
        std::vector<uint32_t> counts;
    };
    // At 30 on 144 a workload is worth 4.8 frames, and the remainder carries over: totals of 4.8,
    // 9.6, 14.4, 19.2, 24, 28.8 and 33.6, rounded down, grow by 4, 5, 5, 5, 5, 4 and 5.
    const Case cases[] = {
        {30, 60, {2, 2, 2}},
        {20, 60, {3, 3, 3}},
        {30, 144, {4, 5, 5, 5, 5, 4, 5}},
        {60, 60, {1, 1, 1}},   // target not above the game: one frame
        {60, 30, {1, 1}},
        {0, 60, {1, 1}},       // no regular game rate
        {30, 0, {1, 1}},       // the game's own rate
    };
    for (const Case& c : cases) {
        FrameScheduler scheduler;
        const Frames frames = run(scheduler, c.game, c.target, int(c.counts.size()));
        EXPECT_EQ(frames.counts, c.counts) << c.game << " on " << c.target;
        // Without in-between frames no remainder may stay behind to disturb a later plan. A target
        // of 0 is checked here too, a game rate of 0 is not.
        if (c.target <= c.game) {
            EXPECT_EQ(scheduler.accumulatedTarget, 0);
            EXPECT_EQ(scheduler.accumulatedGame, 0);
        }
    }
}

TEST(FrameScheduler, WeightsStepFromThePreviousToTheCurrentWorkload) {
    struct Case {
        uint32_t game;
        uint32_t target;
        std::vector<float> previous;
        std::vector<float> current;
    };
    const Case cases[] = {
        {30, 60, {0.0f, 0.5f, 0.0f, 0.5f}, {0.5f, 1.0f, 0.5f, 1.0f}},
        {20, 60, {0.0f, 1.0f / 3, 2.0f / 3}, {1.0f / 3, 2.0f / 3, 1.0f}},
    };
    for (const Case& c : cases) {
        FrameScheduler scheduler;
        // The listed weights cover whole workloads: 4 at 30 on 60 are two workloads of 2 frames, 3
        // at 20 on 60 are one workload of 3.
        const Frames frames = run(scheduler, c.game, c.target, int(c.current.size() / (c.target / c.game)));
        ASSERT_EQ(frames.weights.size(), c.current.size());
        for (size_t i = 0; i < c.current.size(); i++) {
            EXPECT_NEAR(frames.weights[i].previous, c.previous[i], 1e-6f) << c.game << " frame " << i;
            EXPECT_NEAR(frames.weights[i].current, c.current[i], 1e-6f) << c.game << " frame " << i;
        }
    }
}

TEST(FrameScheduler, OneFrameWithoutInterpolation) {
    FrameScheduler scheduler;
    FrameScheduler::Plan plan = scheduler.plan(0, 60, true);
    EXPECT_EQ(plan.frames, 1u);
    EXPECT_FLOAT_EQ(plan.timeStep, 1.0f / 30.0f);
    EXPECT_FALSE(plan.interpolate);
    // The 0.25 has no effect here because the workload is not paused.
    FrameWeights weights = scheduler.nextWeights(false, 0.25f);
    EXPECT_EQ(weights.previous, 0.0f);
    EXPECT_EQ(weights.current, 1.0f);

    // Not allowed (paused, or nothing displayed): the game's own step; a paused workload shows
    // the debugger's weight.
    plan = scheduler.plan(30, 60, false);
    EXPECT_EQ(plan.frames, 1u);
    EXPECT_FLOAT_EQ(plan.timeStep, 1.0f / 30.0f);
    weights = scheduler.nextWeights(true, 0.25f);
    EXPECT_EQ(weights.current, 0.25f);
    EXPECT_EQ(weights.previous, 0.75f);
}

TEST(FrameScheduler, AnEarlyStopChargesTheSkippedFrames) {
    FrameScheduler stopped;
    FrameScheduler full;
    for (FrameScheduler* s : {&stopped, &full}) {
        s->plan(20, 60, true);
        s->startBudget(0);
        s->nextWeights(false, 1.0f);
    }
    full.nextWeights(false, 1.0f);
    full.nextWeights(false, 1.0f);
    // Frame 0 was the last one drawn, so frames 1 and 2 are charged, matching the two further
    // calls on the full scheduler.
    stopped.chargeStopped(0);
    EXPECT_EQ(stopped.accumulatedGame, full.accumulatedGame);
    // The next workload starts from the same place.
    EXPECT_EQ(stopped.plan(20, 60, true).frames, 3u);
    EXPECT_EQ(stopped.nextWeights(false, 1.0f).previous, 0.0f);
}

TEST(FrameScheduler, WaitingForThePresenterRemovesOneFrame) {
    FrameScheduler scheduler;
    run(scheduler, 30, 60, 1);
    scheduler.markWaitedForPresent();
    // 30 on 60 would give 2 frames; the mark takes one off and is used up by this plan.
    const FrameScheduler::Plan plan = scheduler.plan(30, 60, true);
    EXPECT_EQ(plan.frames, 1u);
    EXPECT_FALSE(scheduler.hasWaitedForPresent());
    scheduler.startBudget(0);
    // The remaining frame is the workload's own.
    EXPECT_EQ(scheduler.nextWeights(false, 1.0f).current, 1.0f);
    EXPECT_EQ(scheduler.plan(30, 60, true).frames, 2u);
}

TEST(FrameScheduler, FramesBehindTheBudgetAreDropped) {
    FrameScheduler scheduler;
    scheduler.plan(30, 120, true);  // 4 frames in 33333 us
    scheduler.startBudget(1000);    // 32333 left, 8083 per frame
    EXPECT_FALSE(scheduler.dropFrame(0, 100000, 0, 0));  // the first frame is always drawn
    EXPECT_FALSE(scheduler.dropFrame(1, 1000 + 8000, 5000, 1));
    EXPECT_TRUE(scheduler.dropFrame(1, 1000 + 8200, 5000, 1));   // late for its slot
    // At 16000 us this frame is not late, as its slot starts at 2 × 8083 = 16166; the 40000 us
    // average alone gets it dropped.
    EXPECT_TRUE(scheduler.dropFrame(2, 1000 + 16000, 40000, 2));  // the average frame would overrun
    EXPECT_EQ(scheduler.accumulatedGame, 60);
    // No budget at an irregular game rate: nothing is dropped.
    scheduler.plan(0, 120, true);
    scheduler.startBudget(0);
    EXPECT_FALSE(scheduler.dropFrame(3, 1000000, 1000000, 1));
}

} // namespace
