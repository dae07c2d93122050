#include "ro64/common/math/vector_math.h"

#include <gtest/gtest.h>

namespace {

using RO64::float3;
using RO64::float3x3;
using RO64::float4;
using RO64::float4x4;

// No two rows or columns alike, so a transposed product gives other numbers.
const float4x4 kA = {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12.5f}, {-3, 0.5f, 2, 1}};
const float4x4 kB = {{2, 0, 1, 0}, {0, 3, 0, 1}, {1, 0, -1, 2}, {4, 5, 6, 1}};

void expectNear(const float4x4& a, const float4x4& b, float tolerance) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], tolerance) << "[" << r << "][" << c << "]";
        }
    }
}

TEST(VectorMath, RowVectorTimesMatrix) {
    // p × M: each output component is p dotted with a column of M.
    const float4 p = {1, -1, 2, 0.5f};
    EXPECT_EQ(RO64::mul(p, kA), float4(1 - 5 + 18 - 1.5f, 2 - 6 + 20 + 0.25f, 3 - 7 + 22 + 1, 4 - 8 + 25 + 0.5f));
    const float3x3 m3 = RO64::toFloat3x3(kA);
    EXPECT_EQ(RO64::mul(float3(1, -1, 2), m3), float3(14, 16, 18));
}

TEST(VectorMath, ProductAppliesTheLeftMatrixFirst) {
    const float4 p = {0.5f, 2, -1, 1};
    EXPECT_EQ(RO64::mul(p, RO64::mul(kA, kB)), RO64::mul(RO64::mul(p, kA), kB));
    EXPECT_NE(RO64::mul(kA, kB), RO64::mul(kB, kA));
    // Element [0][1] of A × B is row 0 of A dotted with column 1 of B.
    EXPECT_EQ(RO64::mul(kA, kB)[0][1], 1 * 0 + 2 * 3 + 3 * 0 + 4 * 5);
    // A translation sits in row 3 and moves points with w = 1 only.
    const float4x4 t = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {10, 20, 30, 1}};
    EXPECT_EQ(RO64::mul(float4(1, 2, 3, 1), t), float4(11, 22, 33, 1));
    EXPECT_EQ(RO64::mul(float4(1, 2, 3, 0), t), float4(1, 2, 3, 0));
}

TEST(VectorMath, DeterminantTransposeAndInverse) {
    const float4x4 identity = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};
    EXPECT_FLOAT_EQ(RO64::determinant(kB), -42.0f);
    EXPECT_FLOAT_EQ(RO64::determinant(RO64::transpose(kB)), -42.0f);
    EXPECT_FLOAT_EQ(RO64::determinant(RO64::toFloat3x3(kB)), -9.0f);
    EXPECT_EQ(RO64::transpose(kA)[0][3], kA[3][0]);
    EXPECT_EQ(RO64::transpose(kA)[3][0], kA[0][3]);
    expectNear(RO64::mul(kA, RO64::inverse(kA)), identity, 1e-5f);
    expectNear(RO64::mul(RO64::inverse(kB), kB), identity, 1e-5f);
}

TEST(VectorMath, ComponentWiseOperations) {
    const float3 a = {1, 2, 3};
    const float3 b = {-2, 0.5f, 4};
    EXPECT_EQ(a * b, float3(-2, 1, 12));
    EXPECT_EQ(a / 2.0f, float3(0.5f, 1, 1.5f));
    EXPECT_EQ(RO64::cross(a, b), float3(2 * 4 - 3 * 0.5f, 3 * -2 - 1 * 4, 1 * 0.5f - 2 * -2));
    EXPECT_FLOAT_EQ(RO64::dot(float4(a, 2), float4(b, 3)), 17.0f);
    EXPECT_FLOAT_EQ(RO64::length(float3(3, 4, 12)), 13.0f);
    EXPECT_EQ(RO64::clamp(b, float3(0), float3(1)), float3(0, 0.5f, 1));
    EXPECT_EQ(RO64::lerp(a, b, 0.5f), float3(-0.5f, 1.25f, 3.5f));
}

} // namespace
