// Small float vectors and matrices for the renderer, in row-vector convention.
//
// A point is transformed as p × M (`mul(p, M)`), and `mul(M, N)` is the matrix that applies M
// first, then N. Element [r][c] is column c of row r; a matrix is its rows, one after another.
// The layout is part of the contract: records that shaders read embed these types, so float4
// is 16 bytes aligned to 16 and float4x4 is 64 bytes (four float4 rows), as in HLSL.
// `*` between two vectors multiplies component by component; matrix products are `mul` only.
#pragma once

#include <cmath>
#include <cstddef>
#include <type_traits>

namespace RO64 {

struct float2 {
    float x = 0.0f, y = 0.0f;

    constexpr float2() = default;
    constexpr explicit float2(float s) : x(s), y(s) {}
    constexpr float2(float x_, float y_) : x(x_), y(y_) {}

    constexpr float& operator[](size_t i) { return i == 0 ? x : y; }
    constexpr float operator[](size_t i) const { return i == 0 ? x : y; }
};

struct float3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;

    constexpr float3() = default;
    constexpr explicit float3(float s) : x(s), y(s), z(s) {}
    constexpr float3(float x_, float y_, float z_) : x(x_), y(y_), z(z_) {}
    constexpr float3(float2 xy, float z_) : x(xy.x), y(xy.y), z(z_) {}

    constexpr float& operator[](size_t i) { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float operator[](size_t i) const { return i == 0 ? x : (i == 1 ? y : z); }
    constexpr float2 xy() const { return {x, y}; }
    constexpr bool operator==(const float3&) const = default;
};

struct alignas(16) float4 {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;

    constexpr float4() = default;
    constexpr explicit float4(float s) : x(s), y(s), z(s), w(s) {}
    constexpr float4(float x_, float y_, float z_, float w_) : x(x_), y(y_), z(z_), w(w_) {}
    constexpr float4(float3 xyz, float w_) : x(xyz.x), y(xyz.y), z(xyz.z), w(w_) {}

    constexpr float& operator[](size_t i) { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float operator[](size_t i) const { return i == 0 ? x : (i == 1 ? y : (i == 2 ? z : w)); }
    constexpr float2 xy() const { return {x, y}; }
    constexpr float3 xyz() const { return {x, y, z}; }
    constexpr bool operator==(const float4&) const = default;
};

static_assert(sizeof(float2) == 8 && sizeof(float3) == 12 && sizeof(float4) == 16 && alignof(float4) == 16);

// The component-wise operations, once for the three vector widths.
template <typename V>
concept FloatVector = std::is_same_v<V, float2> || std::is_same_v<V, float3> || std::is_same_v<V, float4>;

// Written out per width rather than looped, so that every operation stays a few plain
// instructions even where the optimiser does not unroll loops.
template <FloatVector V, typename F> constexpr V apply(V a, F f) {
    if constexpr (std::is_same_v<V, float2>) {
        return {f(a.x), f(a.y)};
    } else if constexpr (std::is_same_v<V, float3>) {
        return {f(a.x), f(a.y), f(a.z)};
    } else {
        return {f(a.x), f(a.y), f(a.z), f(a.w)};
    }
}
template <FloatVector V, typename F> constexpr V apply(V a, V b, F f) {
    if constexpr (std::is_same_v<V, float2>) {
        return {f(a.x, b.x), f(a.y, b.y)};
    } else if constexpr (std::is_same_v<V, float3>) {
        return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z)};
    } else {
        return {f(a.x, b.x), f(a.y, b.y), f(a.z, b.z), f(a.w, b.w)};
    }
}

template <FloatVector V> constexpr V operator+(V a, V b) { return apply(a, b, [](float p, float q) { return p + q; }); }
template <FloatVector V> constexpr V operator-(V a, V b) { return apply(a, b, [](float p, float q) { return p - q; }); }
template <FloatVector V> constexpr V operator*(V a, V b) { return apply(a, b, [](float p, float q) { return p * q; }); }
template <FloatVector V> constexpr V operator/(V a, V b) { return apply(a, b, [](float p, float q) { return p / q; }); }
template <FloatVector V> constexpr V operator*(V a, float s) { return apply(a, [s](float p) { return p * s; }); }
template <FloatVector V> constexpr V operator*(float s, V a) { return apply(a, [s](float p) { return s * p; }); }
template <FloatVector V> constexpr V operator/(V a, float s) { return apply(a, [s](float p) { return p / s; }); }
template <FloatVector V> constexpr V operator-(V a) { return apply(a, [](float p) { return -p; }); }
template <FloatVector V> constexpr V& operator+=(V& a, V b) { return a = a + b; }
template <FloatVector V> constexpr V& operator-=(V& a, V b) { return a = a - b; }
template <FloatVector V> constexpr V& operator*=(V& a, V b) { return a = a * b; }
template <FloatVector V> constexpr V& operator*=(V& a, float s) { return a = a * s; }
template <FloatVector V> constexpr V& operator/=(V& a, float s) { return a = a / s; }

template <FloatVector V> constexpr float dot(V a, V b) {
    if constexpr (std::is_same_v<V, float2>) {
        return a.x * b.x + a.y * b.y;
    } else if constexpr (std::is_same_v<V, float3>) {
        return a.x * b.x + a.y * b.y + a.z * b.z;
    } else {
        return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
    }
}
template <FloatVector V> constexpr V min(V a, V b) { return apply(a, b, [](float p, float q) { return q < p ? q : p; }); }
template <FloatVector V> constexpr V max(V a, V b) { return apply(a, b, [](float p, float q) { return p < q ? q : p; }); }
template <FloatVector V> constexpr V clamp(V a, V lo, V hi) { return min(max(a, lo), hi); }
template <FloatVector V> constexpr V lerp(V a, V b, float t) { return a + (b - a) * t; }
template <FloatVector V> V abs(V a) { return apply(a, [](float p) { return std::fabs(p); }); }
template <FloatVector V> V floor(V a) { return apply(a, [](float p) { return std::floor(p); }); }
template <FloatVector V> V ceil(V a) { return apply(a, [](float p) { return std::ceil(p); }); }
template <FloatVector V> V sqrt(V a) { return apply(a, [](float p) { return std::sqrt(p); }); }
template <FloatVector V> V sin(V a) { return apply(a, [](float p) { return std::sin(p); }); }
template <FloatVector V> V cos(V a) { return apply(a, [](float p) { return std::cos(p); }); }
template <FloatVector V> V acos(V a) { return apply(a, [](float p) { return std::acos(p); }); }
template <FloatVector V> float length(V a) { return std::sqrt(dot(a, a)); }
template <FloatVector V> V normalize(V a) { return a / length(a); }

constexpr float3 cross(float3 a, float3 b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Three rows of float3. The default value is all zeros.
struct float3x3 {
    float3 rows[3];

    constexpr float3x3() = default;
    constexpr float3x3(float3 r0, float3 r1, float3 r2) : rows{r0, r1, r2} {}

    constexpr float3& operator[](size_t r) { return rows[r]; }
    constexpr const float3& operator[](size_t r) const { return rows[r]; }
    constexpr bool operator==(const float3x3&) const = default;
};

// Four rows of float4; a translation lives in row 3. The default value is all zeros.
struct alignas(16) float4x4 {
    float4 rows[4];

    constexpr float4x4() = default;
    constexpr float4x4(float4 r0, float4 r1, float4 r2, float4 r3) : rows{r0, r1, r2, r3} {}

    constexpr float4& operator[](size_t r) { return rows[r]; }
    constexpr const float4& operator[](size_t r) const { return rows[r]; }
    constexpr bool operator==(const float4x4&) const = default;
};

static_assert(sizeof(float3x3) == 36 && sizeof(float4x4) == 64 && alignof(float4x4) == 16);

// The upper-left 3 × 3 block.
constexpr float3x3 toFloat3x3(const float4x4& m) { return {m[0].xyz(), m[1].xyz(), m[2].xyz()}; }

// Row vector times matrix.
constexpr float3 mul(float3 p, const float3x3& m) { return p.x * m[0] + p.y * m[1] + p.z * m[2]; }
constexpr float4 mul(float4 p, const float4x4& m) { return p.x * m[0] + p.y * m[1] + p.z * m[2] + p.w * m[3]; }

// The matrix that applies a, then b.
constexpr float3x3 mul(const float3x3& a, const float3x3& b) { return {mul(a[0], b), mul(a[1], b), mul(a[2], b)}; }
constexpr float4x4 mul(const float4x4& a, const float4x4& b) {
    return {mul(a[0], b), mul(a[1], b), mul(a[2], b), mul(a[3], b)};
}

constexpr float3x3 transpose(const float3x3& m) {
    return {{m[0].x, m[1].x, m[2].x}, {m[0].y, m[1].y, m[2].y}, {m[0].z, m[1].z, m[2].z}};
}
constexpr float4x4 transpose(const float4x4& m) {
    return {{m[0].x, m[1].x, m[2].x, m[3].x},
            {m[0].y, m[1].y, m[2].y, m[3].y},
            {m[0].z, m[1].z, m[2].z, m[3].z},
            {m[0].w, m[1].w, m[2].w, m[3].w}};
}

// Element-wise sums, differences and scaling, as interpolation needs them.
constexpr float4x4 operator+(const float4x4& a, const float4x4& b) {
    return {a[0] + b[0], a[1] + b[1], a[2] + b[2], a[3] + b[3]};
}
constexpr float4x4 operator-(const float4x4& a, const float4x4& b) {
    return {a[0] - b[0], a[1] - b[1], a[2] - b[2], a[3] - b[3]};
}
constexpr float4x4 operator*(const float4x4& a, float s) { return {a[0] * s, a[1] * s, a[2] * s, a[3] * s}; }

// No element is infinite or NaN.
inline bool allFinite(const float4x4& m) {
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (!std::isfinite(m[r][c])) {
                return false;
            }
        }
    }
    return true;
}

constexpr float determinant(const float3x3& m) { return dot(m[0], cross(m[1], m[2])); }

// The 2 × 2 minors of rows 0-1 and of rows 2-3 give both the determinant and the inverse.
struct Float4x4Minors {
    float s0, s1, s2, s3, s4, s5, c0, c1, c2, c3, c4, c5;

    constexpr explicit Float4x4Minors(const float4x4& m)
        : s0(m[0].x * m[1].y - m[1].x * m[0].y), s1(m[0].x * m[1].z - m[1].x * m[0].z),
          s2(m[0].x * m[1].w - m[1].x * m[0].w), s3(m[0].y * m[1].z - m[1].y * m[0].z),
          s4(m[0].y * m[1].w - m[1].y * m[0].w), s5(m[0].z * m[1].w - m[1].z * m[0].w),
          c0(m[2].x * m[3].y - m[3].x * m[2].y), c1(m[2].x * m[3].z - m[3].x * m[2].z),
          c2(m[2].x * m[3].w - m[3].x * m[2].w), c3(m[2].y * m[3].z - m[3].y * m[2].z),
          c4(m[2].y * m[3].w - m[3].y * m[2].w), c5(m[2].z * m[3].w - m[3].z * m[2].w) {}

    constexpr float determinant() const { return s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0; }
};

constexpr float determinant(const float4x4& m) { return Float4x4Minors(m).determinant(); }

// The inverse; a singular matrix gives infinities or NaNs, so callers test the determinant
// first where that can happen.
constexpr float4x4 inverse(const float4x4& m) {
    const Float4x4Minors k(m);
    const float d = 1.0f / k.determinant();
    return {{(m[1].y * k.c5 - m[1].z * k.c4 + m[1].w * k.c3) * d,
             (-m[0].y * k.c5 + m[0].z * k.c4 - m[0].w * k.c3) * d,
             (m[3].y * k.s5 - m[3].z * k.s4 + m[3].w * k.s3) * d,
             (-m[2].y * k.s5 + m[2].z * k.s4 - m[2].w * k.s3) * d},
            {(-m[1].x * k.c5 + m[1].z * k.c2 - m[1].w * k.c1) * d,
             (m[0].x * k.c5 - m[0].z * k.c2 + m[0].w * k.c1) * d,
             (-m[3].x * k.s5 + m[3].z * k.s2 - m[3].w * k.s1) * d,
             (m[2].x * k.s5 - m[2].z * k.s2 + m[2].w * k.s1) * d},
            {(m[1].x * k.c4 - m[1].y * k.c2 + m[1].w * k.c0) * d,
             (-m[0].x * k.c4 + m[0].y * k.c2 - m[0].w * k.c0) * d,
             (m[3].x * k.s4 - m[3].y * k.s2 + m[3].w * k.s0) * d,
             (-m[2].x * k.s4 + m[2].y * k.s2 - m[2].w * k.s0) * d},
            {(-m[1].x * k.c3 + m[1].y * k.c1 - m[1].z * k.c0) * d,
             (m[0].x * k.c3 - m[0].y * k.c1 + m[0].z * k.c0) * d,
             (-m[3].x * k.s3 + m[3].y * k.s1 - m[3].z * k.s0) * d,
             (m[2].x * k.s3 - m[2].y * k.s1 + m[2].z * k.s0) * d}};
}

} // namespace RO64
