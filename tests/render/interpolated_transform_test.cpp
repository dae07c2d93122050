/*
 * Tests a single interpolation record without workloads or a device. Matrix pairs go in through
 * the mode setters, which decide the parts that may blend, and through storeDecomposition, which
 * fills a current and a previous slot; interpolate combines flags, slots and a weight into one
 * matrix. The record keeps state between calls, so the order in which frames are fed to it
 * matters.
 */
#include <gtest/gtest.h>

#include "ro64/common/math/matrix_interpolation.h"
#include "ro64/render/interpolation/interpolated_transform.h"
#include "tests/render/interpolation_fixtures.h"

namespace {

using namespace interpolation_test;
using RO64::InterpolatedTransform;

// Translation in automatic mode over a run of frames: whether each frame's step is
// interpolated.
TEST(InterpolatedTransform, AutomaticTranslationFollowsSteadyMotionOnly) {
    // The step before counts as well as the current one. Going from 0 to 10 is a step of 10 after
    // a step of 0 and is refused; 10 to 20 repeats it and passes. Going from 10 to -270 is -280
    // after -10 and is refused, yet the following -2 passes, so a much smaller step is no jump.
    const struct {
        float x;
        bool interpolated;
        const char* what;
    } frames[] = {
        {0.0f, true, "at rest"},
        {10.0f, false, "first moving frame"},
        {20.0f, true, "second moving frame"},
        {30.0f, true, "steady motion"},
        {20.0f, false, "reversal"},
        {10.0f, true, "steady again the other way"},
        {-270.0f, false, "jump of 28 times the last motion"},
        {-272.0f, true, "small motion"},
    };
    // Lives outside the loop because it remembers the last step; a new record per row would have
    // no earlier motion to compare with.
    InterpolatedTransform record;
    float previous = 0.0f;
    for (const auto& frame : frames) {
        record.setTranslationMode(translated(identityMatrix4(), {previous, 0, 0}),
                                  translated(identityMatrix4(), {frame.x, 0, 0}), InterpolatedTransform::Automatic);
        EXPECT_EQ(record.interpolateTranslation, frame.interpolated) << frame.what;
        // The step is recorded even where interpolation is refused, which lets the next row be
        // judged against it.
        EXPECT_EQ(record.translationDelta.x, frame.x - previous) << frame.what;
        previous = frame.x;
    }
}

TEST(InterpolatedTransform, FixedModesIgnoreTheMotion) {
    const float4x4 from = identityMatrix4();
    const float4x4 to = translated(identityMatrix4(), {500, 0, 0});
    InterpolatedTransform record;
    // Starts from a delta unlike the default, so the check below proves that the On mode resets
    // it.
    record.translationDelta = float4(1, 2, 3, 0);
    record.setTranslationMode(from, to, InterpolatedTransform::On);
    EXPECT_TRUE(record.interpolateTranslation);
    EXPECT_EQ(record.translationDelta, float4());
    record.setTranslationMode(from, to, InterpolatedTransform::Off);
    EXPECT_FALSE(record.interpolateTranslation);

    // Mode 0 keeps a part off and mode 1 turns it on. Mode 2 turns rotation on for this pair, but
    // turns scale or skew on only where rotation is 2 as well: {2, 2, 2} blends all three, {1, 2,
    // 2} just the rotation.
    const struct {
        uint8_t rotation, scale, skew;
        bool rotates, scales, skews;
    } cases[] = {
        {2, 2, 2, true, true, true},   {1, 2, 2, true, false, false}, {0, 2, 2, false, false, false},
        {0, 1, 1, false, true, true},  {2, 0, 1, true, false, true},  {1, 1, 0, true, true, false},
    };
    for (const auto& c : cases) {
        record.setRotationModes(from, to, c.rotation, c.scale, c.skew);
        // The casts make gtest print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(record.interpolateRotation, c.rotates) << int(c.rotation) << int(c.scale) << int(c.skew);
        EXPECT_EQ(record.interpolateScale, c.scales) << int(c.rotation) << int(c.scale) << int(c.skew);
        EXPECT_EQ(record.interpolateSkew, c.skews) << int(c.rotation) << int(c.scale) << int(c.skew);
    }
    for (uint8_t mode : {0, 1, 2}) {
        record.setPerspectiveMode(from, to, mode);
        EXPECT_EQ(record.interpolatePerspective, mode == 1) << int(mode);
    }
}

// Mirrored in one frame only: the blend keeps the axes turning the short way instead of
// spinning through a half turn while the scale passes through zero.
TEST(InterpolatedTransform, MirroredPairTurnsTheShortWay) {
    const float4x4 from = rotationZ(0.2f);
    const float4x4 to = mul(scaling({1, 1, -1}), rotationZ(0.6f));
    InterpolatedTransform record;
    record.setTranslationMode(from, to, InterpolatedTransform::On);
    record.setRotationModes(from, to, InterpolatedTransform::Automatic, InterpolatedTransform::Automatic,
                            InterpolatedTransform::Automatic);
    // The last matrix stored is the current one and the one before it becomes the previous, so
    // these go in frame order.
    record.storeDecomposition(from, 1);
    record.storeDecomposition(to, 1);
    ASSERT_TRUE(record.currentDecomposition().valid && record.previousDecomposition().valid);
    ASSERT_NE(record.currentDecomposition().reflected, record.previousDecomposition().reflected);

    // Angles 0.2 and 0.6 meet at 0.4. Blending the elements directly would give about 0.903 for
    // the first one, where cos 0.4 is about 0.921, so the tolerance of 0.002 tells the two methods
    // apart. The z scale runs from 1 to -1 and is 0 here, which is why the third row is checked
    // separately.
    const float4x4 halfway = record.interpolate(0.5f, from, to, true);
    const float4x4 expected = rotationZ(0.4f);
    for (int r = 0; r < 2; ++r) {
        EXPECT_NEAR(halfway[size_t(r)].x, expected[size_t(r)].x, 2e-3f) << "row " << r;
        EXPECT_NEAR(halfway[size_t(r)].y, expected[size_t(r)].y, 2e-3f) << "row " << r;
    }
    EXPECT_NEAR(halfway[2].z, 0.0f, 1e-4f);
    expectNear(record.interpolate(0.0f, from, to, true), from, 1e-4f, "weight 0");
    expectNear(record.interpolate(1.0f, from, to, true), to, 1e-4f, "weight 1");
}

// Without two valid decompositions, or with decompose 0, the matrices blend element by
// element in the parts that are on.
TEST(InterpolatedTransform, DirectBlendWithoutDecompositions) {
    const float4x4 from = translated(rotationZ(0.1f), {1, 2, 3});
    float4x4 to = translated(mul(scaling({2, 2, 2}), rotationZ(1.2f)), {5, -2, 0});
    // Without this the fourth columns of both matrices would be equal and the perspective flag
    // would change nothing.
    to[0].w = 0.25f;
    const struct {
        bool translation, rotation, perspective;
    } flags[] = {{true, true, true}, {true, false, false}, {false, true, false}, {false, false, true}};
    for (const auto& f : flags) {
        InterpolatedTransform fresh;  // only the current slot filled: the first frame of a record
        fresh.storeDecomposition(to, 1);
        InterpolatedTransform direct;  // both slots filled, decompose then switched off
        direct.storeDecomposition(from, 1);
        direct.storeDecomposition(to, 1);
        direct.decompose = 0;
        for (InterpolatedTransform* record : {&fresh, &direct}) {
            record->interpolateTranslation = f.translation;
            record->interpolateRotation = f.rotation;
            // Stays on in each row although matrixLerpParts takes no scale flag: in the direct
            // blend, scale by itself must not make the upper 3 × 3 part move.
            record->interpolateScale = true;
            record->interpolatePerspective = f.perspective;
            EXPECT_EQ(record->interpolate(0.3f, from, to, true),
                      matrixLerpParts(from, to, f.translation, f.rotation, f.perspective, 0.3f))
                << f.translation << f.rotation << f.perspective;
        }
    }
}

TEST(InterpolatedTransform, CarryingARecordKeepsThePairing) {
    InterpolatedTransform earlier;
    earlier.storeDecomposition(rotationZ(0.5f), 1);
    earlier.translationDelta = float4(3, 0, 0, 0);
    earlier.interpolateRotation = true;
    // The index and the matched flag belong to the receiving record's own pairing, so they are
    // given values here that would show up if they were carried over.
    earlier.prevIndex = 9;
    earlier.matched = true;
    InterpolatedTransform record;
    record.prevIndex = 4;
    record.carryFrom(earlier);
    EXPECT_EQ(record.prevIndex, 4u);
    EXPECT_FALSE(record.matched);
    EXPECT_EQ(record.translationDelta, earlier.translationDelta);
    EXPECT_EQ(record.currentSlot, earlier.currentSlot);
    EXPECT_TRUE(record.interpolateRotation);
    EXPECT_EQ(record.currentDecomposition().rotation, earlier.currentDecomposition().rotation);
}

} // namespace
