// Splitting a transform into rotation, scale, skew, translation and perspective, blending two
// such splits and building the matrix back, so that frame interpolation can turn objects
// along arcs instead of shrinking them through a straight blend of their matrices.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct DecomposedTransform {
    float4 rotation;    // unit quaternion (x, y, z, w)
    float4 scale;       // x, y, z
    float4 skew;        // x (yz), y (xz), z (xy)
    float4 translation; // x, y, z, w
    float4 perspective; // x, y, z, w
    uint8_t reflected = 0; // the rows had a negative determinant, so the scale was negated
    uint8_t valid = 0;     // the decomposition succeeded

    DecomposedTransform() = default;
    // Decomposes m (row vectors, translation in row 3); `valid` tells whether it could.
    explicit DecomposedTransform(const float4x4& m);
};

// False, leaving the fields as far as they were filled, when m[3][3] or the determinant of
// the affine part is (nearly) zero.
bool decomposeTransform(const float4x4& m, DecomposedTransform& out);

// Blends a towards b by t. Each flag picks whether that part is blended or taken from b;
// the rotation goes the shorter way round, by sine weights when `sineWeights` is set and
// linearly otherwise, and is normalised. The result is valid and not reflected.
DecomposedTransform interpolateDecomposedTransform(const DecomposedTransform& a, const DecomposedTransform& b,
                                                   float t, bool translation, bool rotation, bool scale,
                                                   bool skew, bool perspective, bool sineWeights);

// The matrix of the five parts: the inverse of `decomposeTransform`.
float4x4 recomposeTransform(float4 rotation, float4 scale, float4 skew, float4 translation, float4 perspective);

// Each of the three rows divided by its length.
float3x3 normalizeRows3x3(const float3x3& m);
float trace3x3(const float3x3& m);

} // namespace RO64
