/*
 * Checks RO64's matrix and small math helpers against values worked out by hand and by round trips
 * that split a matrix and put it back together. Vectors are rows, so translation sits in row 3 and
 * mul(view, projection) applies the view first. The tests share no state, just three helpers that
 * compare matrices by element, build a projection and lay out a guest matrix in memory. Random
 * transforms come from a fixed seed, so a failure can be repeated.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "ro64/common/math/barycentric.h"
#include "ro64/common/math/matrix_builders.h"
#include "ro64/common/math/matrix_classification.h"
#include "ro64/common/math/matrix_interpolation.h"
#include "ro64/common/math/n64_matrix.h"
#include "ro64/common/math/projection_matrix.h"
#include "ro64/common/math/random_unit_float.h"
#include "ro64/common/math/transform_decomposition.h"

namespace {

using RO64::float2;
using RO64::float3;
using RO64::float4;
using RO64::float4x4;

void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
        }
    }
}

// A row-vector perspective as a GL-style projection makes it.
float4x4 perspective(float fovY, float aspect, float nearPlane, float farPlane) {
    // Cotangent of half the vertical angle. The -1 at the end of row 2 puts -z into w, and depth
    // runs from -1 at the near plane to 1 at the far one: z = -nearPlane gives -nearPlane over a w
    // of nearPlane.
    const float f = 1.0f / std::tan(fovY / 2.0f);
    return {{f / aspect, 0, 0, 0},
            {0, f, 0, 0},
            {0, 0, -(farPlane + nearPlane) / (farPlane - nearPlane), -1},
            {0, 0, -2.0f * farPlane * nearPlane / (farPlane - nearPlane), 0}};
}

// Writes a guest matrix the way RDRAM holds it: 32-bit words in host order.
void storeN64(uint8_t* rdram, const int16_t integer[16], const uint16_t fraction[16]) {
    for (int word = 0; word < 8; ++word) {
        // Even elements take the upper half of a word, so on a little-endian host neighbours lie
        // swapped in memory. Integer halves fill bytes 0 to 31 and fractions bytes 32 to 63. The
        // uint16_t cast keeps the sign bits of a negative odd element out of its neighbour.
        const uint32_t ints = uint32_t(uint16_t(integer[word * 2])) << 16 | uint16_t(integer[word * 2 + 1]);
        const uint32_t fracs = uint32_t(fraction[word * 2]) << 16 | fraction[word * 2 + 1];
        std::memcpy(rdram + word * 4, &ints, 4);
        std::memcpy(rdram + 32 + word * 4, &fracs, 4);
    }
}

TEST(N64Matrix, ReadsIntegerAndFractionHalvesInGuestOrder) {
    int16_t integer[16];
    uint16_t fraction[16];
    // Element i is i + i / 16, which a float holds exactly: index 11 gives 11.6875. Exact
    // comparison then shows a swapped pair or a transposed index.
    for (int i = 0; i < 16; ++i) {
        integer[i] = int16_t(i);
        fraction[i] = uint16_t(i * 0x1000);
    }
    integer[1] = -1;
    fraction[1] = 0x8000;
    alignas(4) uint8_t rdram[64];
    storeN64(rdram, integer, fraction);
    const float4x4 m = RO64::matrixFromN64(rdram);
    EXPECT_EQ(m[0][1], -0.5f);
    EXPECT_EQ(m[0][0], 0.0f);
    EXPECT_EQ(m[0][2], 2.125f);
    EXPECT_EQ(m[2][3], 11.6875f);
    EXPECT_EQ(m[3][2], 14.875f);
}

TEST(N64Matrix, SettingOneHalfKeepsTheOther) {
    float4x4 m = RO64::identityMatrix4();
    m[1][2] = -0.5f; // 0xFFFF.8000
    // The integer half stays 0xFFFF, so the value becomes -1 + 0.25. Setting the integer to 3 then
    // keeps the 0x4000 and gives 3.25.
    RO64::matrixSetN64Fraction(m, 1, 2, 0x4000);
    EXPECT_EQ(m[1][2], -0.75f);
    RO64::matrixSetN64Integer(m, 1, 2, 3);
    EXPECT_EQ(m[1][2], 3.25f);
    m[2][1] = 1.0e9f; // outside s15.16: saturates instead of overflowing
    // Saturation gives 0x7FFF.FFFF, so clearing the integer half leaves a fraction of 0xFFFF.
    RO64::matrixSetN64Integer(m, 2, 1, 0);
    EXPECT_EQ(m[2][1], 0xFFFF * (1.0f / 65536.0f));
    EXPECT_EQ(m[2][2], 1.0f);
}

TEST(MatrixClassification, AffineIdentityAndMixedProjection) {
    float4x4 translated = RO64::matrixTranslation({1, 2, 3});
    EXPECT_TRUE(RO64::matrixIsAffine(translated));
    EXPECT_FALSE(RO64::matrixIsIdentity(translated));
    EXPECT_TRUE(RO64::matrixIsIdentity(RO64::identityMatrix4()));
    const float4x4 projection = perspective(1.0f, 4.0f / 3.0f, 2.0f, 500.0f);
    EXPECT_FALSE(RO64::matrixIsAffine(projection));
    EXPECT_FALSE(RO64::matrixIsMixedProjection(projection));
    EXPECT_FALSE(RO64::matrixIsMixedProjection(translated));
    // Row 3 of the product ends in 3 * -1 = -3, where the bare projection has 0: a view folded
    // into a projection, unlike either factor alone.
    EXPECT_TRUE(RO64::matrixIsMixedProjection(RO64::mul(translated, projection)));
}

TEST(ProjectionMatrix, EstimatesOfAGlPerspective) {
    const float4x4 m = perspective(1.2f, 16.0f / 9.0f, 2.0f, 500.0f);
    EXPECT_NEAR(RO64::projectionNearPlane(m), 2.0f, 1e-3f);
    // The far plane depends on how much m[2][2], here -502 / 498 or about -1.008, differs from -1.
    // Rounding weighs heavily in so small a difference, hence the wider tolerance.
    EXPECT_NEAR(RO64::projectionFarPlane(m), 500.0f, 0.5f);
    EXPECT_GT(RO64::projectionFarPlane(m) - RO64::projectionNearPlane(m), 0.0f);
    EXPECT_NEAR(RO64::projectionFieldOfView(m), 1.2f, 1e-5f);
    EXPECT_EQ(RO64::projectionNearPlane(float4x4()), 1e-5f); // 0 / 0 clamps
}

TEST(ProjectionMatrix, ViewProjectionSplitsAndFallsBack) {
    const float4x4 projection = perspective(1.0f, 4.0f / 3.0f, 5.0f, 900.0f);
    const RO64::float3x3 turn = RO64::mul(RO64::matrixRotationY(0.7f), RO64::matrixRotationX(-0.3f));
    float4x4 view = {float4(turn[0], 0), float4(turn[1], 0), float4(turn[2], 0), {12, -4, -60, 1}};
    const float4x4 m = RO64::mul(view, projection);
    float4x4 v, p;
    RO64::decomposeViewProjection(m, v, p);
    expectNear(RO64::mul(v, p), m, 1e-4f);
    EXPECT_EQ(p[2][3], -1.0f);
    EXPECT_EQ(p[3][3], 0.0f);

    // Row 0 without z and w leaves 0 / 0. The fallback returns an identity view and the whole
    // input as the projection, so mul(v, p) still equals the input.
    float4x4 degenerate = m;
    degenerate[0][2] = 0.0f;
    degenerate[0][3] = 0.0f;
    RO64::decomposeViewProjection(degenerate, v, p);
    EXPECT_EQ(v, RO64::identityMatrix4());
    EXPECT_EQ(p, degenerate);
    // A zero w with a non-zero z in row 0 divides to infinity, not NaN: no split either.
    float4x4 infinite = m;
    infinite[0][3] = 0.0f;
    ASSERT_NE(infinite[0][2], 0.0f);
    RO64::decomposeViewProjection(infinite, v, p);
    EXPECT_EQ(v, RO64::identityMatrix4());
    EXPECT_EQ(p, infinite);
}

TEST(TransformDecomposition, FailuresAndReflection) {
    float4x4 flat = RO64::matrixTranslation({1, 2, 3});
    flat[3][3] = 0.0f;
    EXPECT_FALSE(RO64::DecomposedTransform(flat).valid);
    float4x4 singular = RO64::identityMatrix4();
    singular[1] = {0, 0, 0, 0};
    EXPECT_FALSE(RO64::DecomposedTransform(singular).valid);

    // The determinant is -2 * 3 * 1 = -6, and a rotation cannot hold a mirror. All three scales
    // turn negative instead: -2, -3 and -1 go with the rotation diag(1, -1, -1), a half turn about
    // x.
    float4x4 mirrored = RO64::identityMatrix4();
    mirrored[0][0] = -2.0f;
    mirrored[1][1] = 3.0f;
    const RO64::DecomposedTransform d(mirrored);
    ASSERT_TRUE(d.valid);
    EXPECT_TRUE(d.reflected);
    EXPECT_LT(d.scale.x, 0.0f);
    EXPECT_LT(d.scale.y, 0.0f);
    EXPECT_LT(d.scale.z, 0.0f);
    expectNear(RO64::recomposeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective), mirrored,
               1e-6f);
}

TEST(TransformDecomposition, RoundTripOfRandomTransforms) {
    std::mt19937 random(22);
    std::uniform_real_distribution<float> angle(-3.1f, 3.1f);
    std::uniform_real_distribution<float> size(0.2f, 5.0f);
    std::uniform_real_distribution<float> offset(-100.0f, 100.0f);
    for (int i = 0; i < 1000; ++i) {
        const RO64::float3x3 turn = RO64::mul(RO64::matrixRotationX(angle(random)), RO64::matrixRotationY(angle(random)));
        // One transform in seven is mirrored and one in five gets a skew, so both meet at
        // multiples of 35. Sizes start at 0.2, since a scale of 0 would make the matrix singular.
        const float3 scale = {size(random), size(random), (i % 7 == 0 ? -1.0f : 1.0f) * size(random)};
        float4x4 m = {float4(turn[0] * scale.x, 0), float4(turn[1] * scale.y, 0), float4(turn[2] * scale.z, 0),
                      {offset(random), offset(random), offset(random), 1}};
        if (i % 5 == 0) {
            m[1][0] += 0.3f; // a skew
        }
        const RO64::DecomposedTransform d(m);
        ASSERT_TRUE(d.valid) << i;
        const float4x4 back = RO64::recomposeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective);
        for (int r = 0; r < 4; ++r) {
            for (int c = 0; c < 4; ++c) {
                ASSERT_NEAR(back[r][c], m[r][c], 1e-4f) << i;
            }
        }
    }
    // A perspective part survives the round trip too.
    float4x4 projected = RO64::mul(RO64::matrixTranslation({3, -2, 7}), perspective(1.0f, 1.5f, 1.0f, 50.0f));
    // The last element is 7 * -1 = -7 here. Dividing by it keeps the same homogeneous transform,
    // and the explicit 1 removes what rounding may leave.
    projected = projected * (1.0f / projected[3][3]);
    projected[3][3] = 1.0f;
    const RO64::DecomposedTransform d(projected);
    ASSERT_TRUE(d.valid);
    expectNear(RO64::recomposeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective), projected,
               1e-4f);
}

TEST(TransformDecomposition, InterpolationTurnsAlongTheShorterArc) {
    const float4x4 start = RO64::matrixTranslation({0, 0, 0});
    RO64::float3x3 quarter = RO64::matrixRotationY(1.5707964f);
    float4x4 end = {float4(quarter[0], 0), float4(quarter[1], 0), float4(quarter[2], 0), {10, 0, 0, 1}};
    const RO64::DecomposedTransform a(start), b(end);
    const RO64::DecomposedTransform half =
        RO64::interpolateDecomposedTransform(a, b, 0.5f, true, true, true, true, true, false);
    const float4x4 m =
        RO64::recomposeTransform(half.rotation, half.scale, half.skew, half.translation, half.perspective);
    // Half way: an eighth of a turn, unit scale, half the translation.
    const RO64::float3x3 eighth = RO64::matrixRotationY(0.7853982f);
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(m[r][c], eighth[r][c], 1e-5f);
        }
    }
    EXPECT_NEAR(m[3][0], 5.0f, 1e-5f);
    EXPECT_TRUE(half.valid);
    // Sine weights give the same end points and a unit quaternion between them (a and b are
    // a quarter turn apart, so their quaternions differ by 45 degrees).
    const auto sine = [&](float t) {
        // Of the six flags just the second and the last are set: the second blends the rotation,
        // the last selects sine weights.
        return RO64::interpolateDecomposedTransform(a, b, t, false, true, false, false, false, true).rotation;
    };
    EXPECT_NEAR(RO64::dot(sine(0.0f), a.rotation), 1.0f, 1e-6f);
    EXPECT_NEAR(RO64::dot(sine(1.0f), b.rotation), 1.0f, 1e-6f);
    const float4 between = sine(0.3f);
    EXPECT_NEAR(RO64::length(between), 1.0f, 1e-6f);
    // 0.7071 is cos(45 degrees), the dot product of the two ends. Inside the arc both values are
    // higher: at 0.3 the angles are 13.5 and 31.5 degrees, with cosines of about 0.97 and 0.85.
    EXPECT_GT(RO64::dot(between, a.rotation), 0.7071f);
    EXPECT_GT(RO64::dot(between, b.rotation), 0.7071f);
    // The same rotation written with the opposite sign is not a full turn away.
    RO64::DecomposedTransform negated = b;
    negated.rotation = -negated.rotation;
    const RO64::DecomposedTransform same =
        RO64::interpolateDecomposedTransform(b, negated, 0.5f, false, true, false, false, false, true);
    // A plain blend of q and -q at 0.5 would be zero. The absolute value accepts either sign,
    // since both stand for the same rotation.
    EXPECT_NEAR(std::fabs(RO64::dot(same.rotation, b.rotation)), 1.0f, 1e-6f);
    // Parts whose flag is clear come from the second transform.
    const RO64::DecomposedTransform kept = RO64::interpolateDecomposedTransform(a, b, 0.25f, false, false, false,
                                                                                 false, false, false);
    EXPECT_EQ(kept.translation, b.translation);
    EXPECT_EQ(kept.rotation, b.rotation);
}

TEST(MatrixInterpolation, BlendsOnlyTheChosenParts) {
    const float4x4 a = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}};
    const float4x4 b = {{3, 2, 1, 0}, {-5, -6, -7, -8}, {0, 1, 0, 1}, {20, 30, 40, 50}};
    // Halves such as (13 + 20) / 2 = 16.5 are exact in float, which permits EXPECT_EQ. The
    // difference below is the sum of absolute element differences, row by row.
    EXPECT_EQ(RO64::matrixLerp(a, b, 0.5f)[3], float4(16.5f, 22, 27.5f, 33));
    EXPECT_FLOAT_EQ(RO64::matrixDifference(a, b), 2 + 0 + 2 + 4 + 10 + 12 + 14 + 16 + 9 + 9 + 11 + 11 + 7 + 16 +
                                                      25 + 34);
    // The three flags choose, in order, the translation, the upper 3x3 and the w column; what is
    // not chosen comes from b. So row 0 blends x, y and z to 2 and keeps b's w of 0.
    const float4x4 linear = RO64::matrixLerpParts(a, b, false, true, false, 0.5f);
    EXPECT_EQ(linear[0], float4(2, 2, 2, 0));
    EXPECT_EQ(linear[3], b[3]);
    const float4x4 moved = RO64::matrixLerpParts(a, b, true, false, false, 0.5f);
    EXPECT_EQ(moved[0], b[0]);
    EXPECT_EQ(moved[3], float4(16.5f, 22, 27.5f, 50));
    const float4x4 w = RO64::matrixLerpParts(a, b, false, false, true, 0.5f);
    EXPECT_EQ(w[1], float4(-5, -6, -7, 0));
    EXPECT_EQ(w[3], float4(20, 30, 40, 33));
}

TEST(SmallHelpers, BarycentricAndRandom) {
    // uv.x weighs the second corner and uv.y the third: (3 - 1) / 4 = 0.5 and (2 - 1) / 4 = 0.25.
    const float2 uv = RO64::barycentric2D({3, 2}, {1, 1}, {5, 1}, {1, 5});
    EXPECT_FLOAT_EQ(uv.x, 0.5f);
    EXPECT_FLOAT_EQ(uv.y, 0.25f);
    uint32_t seed = 0;
    // A linear congruential step from seed 0 leaves just the increment. Its low 24 bits over 2^24
    // fit a float exactly and stay below 1; seed keeps the full new state for the next draw.
    EXPECT_EQ(RO64::randomUnitFloat(seed), float(1013904223u & 0xFFFFFF) / 16777216.0f);
    EXPECT_EQ(seed, 1013904223u);
    EXPECT_EQ(RO64::trace3x3(RO64::matrixRotationX(0.0f)), 3.0f);
    EXPECT_FLOAT_EQ(RO64::length(RO64::normalizeRows3x3({{3, 4, 0}, {0, 0, 2}, {1, 1, 1}})[0]), 1.0f);
}

} // namespace
