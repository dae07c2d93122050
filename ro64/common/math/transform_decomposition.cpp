/*
 * Splits a matrix into parts that can be blended separately and multiplies them back together.
 * Decomposition normalises by m[3][3], solves for perspective, then makes the three upper rows
 * orthonormal one after another, recording the scale and skew it removes; what remains becomes a
 * quaternion. Blending works part by part on two such results, and recomposition applies the parts
 * in the reverse order of their removal. The two directions share conventions for quaternion signs
 * and skew order, so a change to one needs the matching change in the other.
 */
#include "ro64/common/math/transform_decomposition.h"

#include <algorithm>
#include <cmath>

#include "ro64/common/math/matrix_builders.h"

namespace RO64 {

namespace {

constexpr float kEpsilon = 1.1920929e-07f; // the float machine epsilon

float4 quaternionFromRows(const float3 rows[3]) {
    const float t = rows[0].x + rows[1].y + rows[2].z;
    float4 q;
    if (t > 0.0f) {
        // For a rotation, t + 1 is 4w², so r is 2w and s is 1 / (4w), which turns the off-diagonal
        // differences into x, y and z.
        const float r = std::sqrt(t + 1.0f);
        const float s = 0.5f / r;
        q.w = r / 2.0f;
        q.x = (rows[1].z - rows[2].y) * s;
        q.y = (rows[2].x - rows[0].z) * s;
        q.z = (rows[0].y - rows[1].x) * s;
        return q;
    }
    // With w small or zero, the largest diagonal element picks the largest of x, y and z to divide
    // by. A half turn about X has the diagonal (1, -1, -1): i = 0, r = 2 and q.x = 1.
    size_t i = 0;
    if (rows[1].y > rows[0].x) i = 1;
    if (rows[2].z > rows[i][i]) i = 2;
    const size_t j = (i + 1) % 3;
    const size_t k = (j + 1) % 3;
    const float r = std::sqrt(rows[i][i] - rows[j][j] - rows[k][k] + 1.0f);
    const float s = 0.5f / r;
    q[i] = r / 2.0f;
    q[j] = (rows[i][j] + rows[j][i]) * s;
    q[k] = (rows[i][k] + rows[k][i]) * s;
    q.w = (rows[j][k] - rows[k][j]) * s;
    return q;
}

float4x4 rotationMatrix(float4 q) {
    const float x = q.x, y = q.y, z = q.z, w = q.w;
    return {{1 - 2 * (y * y + z * z), 2 * (x * y + w * z), 2 * (x * z - w * y), 0},
            {2 * (x * y - w * z), 1 - 2 * (x * x + z * z), 2 * (y * z + w * x), 0},
            {2 * (x * z + w * y), 2 * (y * z - w * x), 1 - 2 * (x * x + y * y), 0},
            {0, 0, 0, 1}};
}

// The zero weight keeps a's w instead of blending it.
float4 blendXyz(float4 a, float4 b, float t) { return a + (b - a) * float4(t, t, t, 0.0f); }

float4 blendRotation(float4 qa, float4 qb, float t, bool sineWeights) {
    float d = dot(qa, qb);
    // q and -q are the same rotation; flipping qb when the dot product is negative picks the
    // shorter arc.
    if (!(d > 0.0f)) {
        qb = -qb;
        d = -d;
    }
    float w = t;
    if (sineWeights) {
        // Rounding can push the dot product of unit quaternions just past 1, where acos would
        // return NaN.
        const float theta = std::acos(std::clamp(d, -1.0f, 1.0f));
        const float sinTheta = std::sin(theta);
        // Equal rotations give a zero angle; w then stays t, avoiding 0 / 0.
        if (sinTheta != 0.0f) {
            w = std::sin(t * theta) / sinTheta;
        }
    }
    return normalize(qa + (qb - qa) * w);
}

} // namespace

// Both failure paths return before writing any part, so a failed construction leaves the parts
// zero.
DecomposedTransform::DecomposedTransform(const float4x4& m) { valid = decomposeTransform(m, *this) ? 1 : 0; }

bool decomposeTransform(const float4x4& matrix, DecomposedTransform& out) {
    if (std::fabs(matrix[3].w) < kEpsilon) {
        return false;
    }
    const float4x4 m = matrix * (1.0f / matrix[3].w);
    float4x4 q = m;
    // Clearing the w column leaves the affine part, whose determinant is that of the upper 3 × 3
    // block.
    q[0].w = q[1].w = q[2].w = 0.0f;
    q[3].w = 1.0f;
    if (std::fabs(determinant(q)) < kEpsilon) {
        return false;
    }

    if (std::fabs(m[0].w) >= kEpsilon || std::fabs(m[1].w) >= kEpsilon || std::fabs(m[2].w) >= kEpsilon) {
        // Solve q × x = (w column of m), x and the right side being columns.
        const float4x4 inv = inverse(q);
        // Recomposition multiplies the affine part by an identity whose w column is the
        // perspective, so m's w column is q × perspective, and the inverse recovers it.
        const float4 rhs = {m[0].w, m[1].w, m[2].w, m[3].w};
        out.perspective = {dot(inv[0], rhs), dot(inv[1], rhs), dot(inv[2], rhs), dot(inv[3], rhs)};
    } else {
        out.perspective = {0, 0, 0, 1};
    }
    out.translation = m[3];

    float3 rows[3] = {m[0].xyz(), m[1].xyz(), m[2].xyz()};
    out.scale.x = length(rows[0]);
    rows[0] /= out.scale.x;
    out.skew.z = dot(rows[0], rows[1]);
    rows[1] -= out.skew.z * rows[0];
    out.scale.y = length(rows[1]);
    rows[1] /= out.scale.y;
    // Skew is stored relative to the scaled row because recomposition scales last. Rows (2, 0, 0)
    // and (3, 4, 0) give scale.y = 4 and skew.z = 3 / 4; rebuilding gives 4 × (0.75, 1, 0) = (3,
    // 4, 0).
    out.skew.z /= out.scale.y;
    out.skew.y = dot(rows[0], rows[2]);
    rows[2] -= out.skew.y * rows[0];
    out.skew.x = dot(rows[1], rows[2]);
    rows[2] -= out.skew.x * rows[1];
    out.scale.z = length(rows[2]);
    rows[2] /= out.scale.z;
    out.skew.y /= out.scale.z;
    out.skew.x /= out.scale.z;

    out.reflected = dot(rows[0], cross(rows[1], rows[2])) < 0.0f ? 1 : 0;
    // A quaternion cannot express a reflection. Negating both the scale and the rows leaves their
    // product unchanged and makes the determinant positive; the skews need no change.
    if (out.reflected) {
        out.scale = -out.scale;
        for (float3& row : rows) {
            row = -row;
        }
    }
    out.rotation = quaternionFromRows(rows);
    return true;
}

DecomposedTransform interpolateDecomposedTransform(const DecomposedTransform& a, const DecomposedTransform& b,
                                                   float t, bool translation, bool rotation, bool scale,
                                                   bool skew, bool perspective, bool sineWeights) {
    DecomposedTransform result;
    result.translation = translation ? blendXyz(a.translation, b.translation, t) : b.translation;
    result.scale = scale ? blendXyz(a.scale, b.scale, t) : b.scale;
    result.skew = skew ? blendXyz(a.skew, b.skew, t) : b.skew;
    result.perspective = perspective ? lerp(a.perspective, b.perspective, t) : b.perspective;
    result.rotation = rotation ? blendRotation(a.rotation, b.rotation, t, sineWeights) : b.rotation;
    result.reflected = 0;
    // Set without reading the inputs' flags, so callers must check those themselves.
    result.valid = 1;
    return result;
}

float4x4 recomposeTransform(float4 rotation, float4 scale, float4 skew, float4 translation, float4 perspective) {
    float4x4 m = identityMatrix4();
    for (int i = 0; i < 4; ++i) {
        m[i].w = perspective[i];
    }
    // Each later factor is multiplied on the left, so a row vector meets scale first, then skew,
    // rotation, translation and perspective.
    m = mul(matrixTranslation(translation.xyz()), m);
    m = mul(rotationMatrix(rotation), m);
    // Skew x shears y into z, skew y x into z and skew z x into y (row-vector form).
    const int skewRows[3] = {2, 2, 1};
    const int skewColumns[3] = {1, 0, 0};
    // The order matters: skew z must come last, since adding row 0 into row 1 earlier would let
    // skew x carry part of row 0 into row 2.
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(skew[i]) > 0.0f) {
            float4x4 k = identityMatrix4();
            k[skewRows[i]][skewColumns[i]] = skew[i];
            m = mul(k, m);
        }
    }
    // Scaling the rows equals multiplying by a diagonal matrix on the left; row 3 keeps the
    // translation unscaled.
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    return m;
}

// A zero row becomes NaN through 0 / 0.
float3x3 normalizeRows3x3(const float3x3& m) { return {normalize(m[0]), normalize(m[1]), normalize(m[2])}; }

// For a pure rotation this is 1 + 2 cos(angle): 3 for none, 1 for a quarter turn.
float trace3x3(const float3x3& m) { return m[0].x + m[1].y + m[2].z; }

} // namespace RO64
