// One transform (a view or a world matrix) as frame interpolation blends it between the
// previous frame and the current one: which of its parts may move, the decompositions of
// both matrices, the last frame's translation motion, and the transform it continues.
#pragma once

#include <cstdint>

#include "ro64/common/math/transform_decomposition.h"
#include "ro64/common/math/vector_math.h"

namespace RO64 {

class InterpolatedTransform {
public:
    // Interpolation modes, as a transform group states them.
    enum Mode : uint8_t {
        Off = 0,
        On = 1,
        Automatic = 2,
    };

    InterpolatedTransform() = default;

    // Takes over what carries from one matched frame to the next (the decompositions, the
    // translation motion, the current slot, the flags and the decompose setting); `prevIndex`
    // and `matched` keep their values, since they describe this frame's pairing.
    void carryFrom(const InterpolatedTransform& other);

    // Every call takes the previous matrix first and the current one second.
    void setTranslationMode(const float4x4& prev, const float4x4& cur, uint8_t mode);
    void setRotationModes(const float4x4& prev, const float4x4& cur, uint8_t rotationMode, uint8_t scaleMode,
                          uint8_t skewMode);
    void setPerspectiveMode(const float4x4& prev, const float4x4& cur, uint8_t mode);
    // Decomposes the current matrix into the slot that is not current and makes it current;
    // with decompose 0 the slot is emptied instead, which makes `interpolate` blend matrices.
    void storeDecomposition(const float4x4& cur, uint8_t decompose);
    // The matrix at `weight` (0 the previous matrix, 1 the current one). Blends the
    // decompositions when both slots hold one, else the matrices element by element.
    float4x4 interpolate(float weight, const float4x4& prev, const float4x4& cur, bool enableSlerp) const;

    const DecomposedTransform& currentDecomposition() const { return decompositions[currentSlot]; }
    const DecomposedTransform& previousDecomposition() const { return decompositions[currentSlot ^ 1]; }

    DecomposedTransform decompositions[2];
    float4 translationDelta;  // current minus previous translation at the last match
    uint8_t currentSlot = 0;
    bool interpolateTranslation = false;
    bool interpolateRotation = false;
    bool interpolateScale = false;
    bool interpolateSkew = false;
    bool interpolatePerspective = false;
    uint8_t decompose = 1;  // 0: blend the matrices directly
    uint32_t prevIndex = 0;  // the matched transform of the previous frame
    bool matched = false;    // matched this frame
};

// Of the four equivalent forms of a mirrored decomposition (itself, and a half turn about x,
// y or z with the scale of the other two axes negated), the one whose rotation lies closest
// to `target`'s.
DecomposedTransform closestEquivalentForm(const DecomposedTransform& form, const DecomposedTransform& target);

} // namespace RO64
