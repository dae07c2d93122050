/*
 * Checks the two calculations that decide how large a frame is drawn: one turns the VI size,
 * window size and user configuration into an output scale, the other adjusts a scale for a single
 * framebuffer pair. Each test walks a table of inputs and expected results, building a fresh
 * configuration or argument list per row, so the rows do not depend on each other. Floating-point
 * results are compared with a tolerance, rates and multipliers exactly.
 */
#include "ro64/render/workload_output.h"

#include <cmath>

#include <gtest/gtest.h>

#include "ro64/render/pair_target_scale.h"

namespace {

using RO64::UserConfiguration;

// One row of input and expected output. The name is printed on failure, since the loop's line
// number is the same for every row.
struct OutputCase {
    const char* name;
    RO64::VIFramebufferSize dims;
    uint32_t width;
    uint32_t height;
    uint32_t displayRate;
    UserConfiguration::Resolution resolution;
    UserConfiguration::AspectRatio aspect;
    UserConfiguration::RefreshRate refresh;
    float scaleX;
    float scaleY;
    float gameAspect;
    uint32_t targetRate;
};

// The scale comes from the window's lines over the VI's: 720 / 240 = 3. Expanding widens only x,
// by 16:9 over 4:3, so 3 becomes 4. A zero in either VI dimension replaces the whole size with 320
// × 240: {0, 480} still gives 3, not 720 / 480 = 1.5. With 30 lines the scale is 720 / 60 = 12,
// while the game aspect keeps the real 320 / 30.
TEST(WorkloadOutput, ScaleAspectAndRateFollowTheConfiguration) {
    using R = UserConfiguration::Resolution;
    using A = UserConfiguration::AspectRatio;
    using F = UserConfiguration::RefreshRate;
    const OutputCase cases[] = {
        {"integer scale", {320, 240}, 1280, 720, 60, R::WindowIntegerScale, A::Original, F::Original, 3, 3, 4.0f / 3, 0},
        {"expanded to 16:9", {320, 240}, 1280, 720, 60, R::WindowIntegerScale, A::Expand, F::Original, 4, 3, 4.0f / 3, 0},
        {"no VI lines", {320, 0}, 1280, 720, 60, R::WindowIntegerScale, A::Original, F::Original, 3, 3, 4.0f / 3, 0},
        {"no VI width", {0, 480}, 1280, 720, 60, R::WindowIntegerScale, A::Expand, F::Original, 4, 3, 4.0f / 3, 0},
        {"few lines count 60", {320, 30}, 1280, 720, 60, R::WindowIntegerScale, A::Original, F::Original, 12, 12,
         320.0f / 30, 0},
        {"no window", {320, 240}, 0, 0, 60, R::WindowIntegerScale, A::Expand, F::Original, 1, 1, 4.0f / 3, 0},
        {"original", {320, 240}, 1280, 720, 60, R::Original, A::Original, F::Original, 1, 1, 4.0f / 3, 0},
        {"manual 144 on 60 Hz", {320, 240}, 1280, 720, 60, R::Original, A::Original, F::Manual, 1, 1, 4.0f / 3, 60},
        {"manual 144 on unknown", {320, 240}, 1280, 720, 0, R::Original, A::Original, F::Manual, 1, 1, 4.0f / 3, 144},
        {"display rate", {320, 240}, 1280, 720, 75, R::Original, A::Original, F::Display, 1, 1, 4.0f / 3, 75},
    };
    for (const OutputCase& c : cases) {
        UserConfiguration config;
        config.resolution = c.resolution;
        config.aspectRatio = c.aspect;
        config.refreshRate = c.refresh;
        // Set for every row, but it shows only in the manual ones: a 60 Hz display lowers 144 to
        // 60, and a display rate of 0 leaves 144 as it is.
        config.refreshRateTarget = 144;
        RO64::OutputInputs inputs;
        inputs.userConfig = &config;
        inputs.swapChainWidth = c.width;
        inputs.swapChainHeight = c.height;
        inputs.displayRefreshRate = c.displayRate;
        const RO64::WorkloadOutput out = RO64::computeOutputScale(c.dims, inputs);
        EXPECT_NEAR(out.resolutionScale.x, c.scaleX, 1e-5f) << c.name;
        EXPECT_NEAR(out.resolutionScale.y, c.scaleY, 1e-5f) << c.name;
        EXPECT_NEAR(out.gameAspectRatio, c.gameAspect, 1e-5f) << c.name;
        EXPECT_EQ(out.targetRate, c.targetRate) << c.name;
        // The rows with a zero window or VI size would give infinity or NaN here if a division by
        // zero got through.
        EXPECT_TRUE(std::isfinite(out.aspectRatioScale)) << c.name;
    }
}

// The percentage is how far the extended aspect lies between the game's 4:3 and the window's 16:9.
// The midpoint, about 1.556, gives (1.556 - 1.333) / (1.778 - 1.333) = 0.5. Targets outside that
// range are clamped, 3.0 to 1 and 1.0 to 0, and a window without width gives 0 whatever the
// target.
TEST(WorkloadOutput, ExtendedAspectPercentage) {
    struct Case {
        UserConfiguration::AspectRatio ext;
        double extTarget;
        uint32_t width;
        float percentage;
    };
    using A = UserConfiguration::AspectRatio;
    // A 4:3 game expanded to 16:9.
    const Case cases[] = {
        {A::Original, 0.0, 1280, 0.0f},
        {A::Expand, 0.0, 1280, 1.0f},
        {A::Manual, (4.0 / 3 + 16.0 / 9) / 2, 1280, 0.5f},
        {A::Manual, 3.0, 1280, 1.0f},
        {A::Manual, 1.0, 1280, 0.0f},
        {A::Manual, 3.0, 0, 0.0f},
    };
    for (const Case& c : cases) {
        UserConfiguration config;
        config.aspectRatio = A::Expand;
        config.extAspectRatio = c.ext;
        config.extAspectTarget = c.extTarget;
        RO64::OutputInputs inputs;
        inputs.userConfig = &config;
        inputs.swapChainWidth = c.width;
        inputs.swapChainHeight = 720;
        const RO64::WorkloadOutput out = RO64::computeOutputScale({320, 240}, inputs);
        EXPECT_NEAR(out.extendedAspectPercentage, c.percentage, 1e-4f) << c.extTarget;
    }
}

TEST(PairTargetScale, TallFramebuffersHalveTheScaleAndXIsAlignedToTheWidth) {
    struct Case {
        uint32_t width;
        uint32_t height;
        uint32_t viHeight;
        RO64::float2 scale;
        uint32_t multiplier;
        RO64::float2 expected;
        uint32_t expectedMultiplier;
    };
    // Halving starts at one and a half times the VI height: 360 lines over 240 are halved, 359 are
    // not, and a VI height of 0 still halves 360. A scale of 2 may drop to 1, but 1.5 stays, as
    // half of it would be below 1. The multiplier is halved along with the scale and stops at 1.
    // In the last two rows x moves so that the scaled width is a whole even number: 320 × 1.301 =
    // 416.32 becomes 416, and 321 becomes 322.
    const Case cases[] = {
        {320, 360, 240, {4, 4}, 2, {2, 2}, 1},
        {320, 359, 240, {4, 4}, 2, {4, 4}, 2},
        {320, 360, 240, {1.5f, 1.5f}, 1, {1.5f, 1.5f}, 1},
        {320, 360, 0, {4, 4}, 1, {2, 2}, 1},
        {320, 480, 240, {2, 2}, 4, {1, 1}, 2},
        {320, 240, 240, {1.301f, 1}, 1, {416.0f / 320, 1}, 1},
        {321, 240, 240, {1, 1}, 1, {322.0f / 321, 1}, 1},
    };
    for (const Case& c : cases) {
        const RO64::PairTargetScale s = RO64::pairTargetScale(c.width, c.height, c.viHeight, c.scale, c.multiplier);
        EXPECT_FLOAT_EQ(s.scale.x, c.expected.x) << c.width << "x" << c.height;
        EXPECT_FLOAT_EQ(s.scale.y, c.expected.y) << c.width << "x" << c.height;
        EXPECT_EQ(s.downsampleMultiplier, c.expectedMultiplier) << c.width << "x" << c.height;
    }
}

} // namespace
