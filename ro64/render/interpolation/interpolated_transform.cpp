/*
 * Decides which parts of a matched transform may be blended and produces the blended matrix. A
 * match carries over the previous record, sets the modes from the old and new matrices, then
 * stores the new decomposition; interpolate later reads that state without changing it. The order
 * matters, since the automatic translation mode and the decomposition slots both build on the
 * carried values.
 */
#include "ro64/render/interpolation/interpolated_transform.h"

#include <algorithm>
#include <cmath>

#include "ro64/common/math/matrix_interpolation.h"

namespace RO64 {

namespace {

// Keeps the divisions below away from zero, and turns a sideways or backward motion into a huge
// ratio.
constexpr float MinimumLength = 1e-6f;

// Hamilton product a ⊗ b of quaternions stored (x, y, z, w).
float4 quaternionProduct(float4 a, float4 b) {
    return {a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
            a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x,
            a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w,
            a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

} // namespace

// Leaves out prevIndex and matched, which belong to the other record's own match.
void InterpolatedTransform::carryFrom(const InterpolatedTransform& other) {
    decompositions[0] = other.decompositions[0];
    decompositions[1] = other.decompositions[1];
    translationDelta = other.translationDelta;
    currentSlot = other.currentSlot;
    interpolateTranslation = other.interpolateTranslation;
    interpolateRotation = other.interpolateRotation;
    interpolateScale = other.interpolateScale;
    interpolateSkew = other.interpolateSkew;
    interpolatePerspective = other.interpolatePerspective;
    decompose = other.decompose;
}

void InterpolatedTransform::setTranslationMode(const float4x4& prev, const float4x4& cur, uint8_t mode) {
    if (mode != Automatic) {
        interpolateTranslation = mode == On;
        // Cleared so that a later automatic match starts as if from rest.
        translationDelta = float4();
        return;
    }
    // Interpolated while the motion stays small, or near the last frame's motion in size and
    // direction: a jump, a reversal or a start from rest is shown as it happens.
    const float4 d = cur[3] - prev[3];
    const float motion = length(d.xyz());
    const float lastMotion = std::max(length(translationDelta.xyz()), MinimumLength);
    const float cosine = dot(d.xyz() / std::max(motion, MinimumLength), translationDelta.xyz() / lastMotion);
    // After a motion of 20, a step of 60 in the same direction gives 60: above 5, but 60 / 20 = 3
    // is below 10, so it blends. Reversed, the cosine is clamped to 1e-6 and both tests fail.
    const float ratio = motion / std::max(cosine, MinimumLength);
    interpolateTranslation = ratio < 5.0f || ratio / lastMotion < 10.0f;
    // Stored even when the step was refused, so a motion that goes on at the same speed blends
    // from the next match.
    translationDelta = d;
}

void InterpolatedTransform::setRotationModes(const float4x4&, const float4x4&, uint8_t rotationMode,
                                             uint8_t scaleMode, uint8_t skewMode) {
    interpolateScale = scaleMode == On;
    interpolateSkew = skewMode == On;
    if (rotationMode == Automatic) {
        // Scale and skew follow automatically only together with the rotation.
        interpolateRotation = true;
        interpolateScale = interpolateScale || scaleMode == Automatic;
        interpolateSkew = interpolateSkew || skewMode == Automatic;
    } else {
        interpolateRotation = rotationMode == On;
    }
}

void InterpolatedTransform::setPerspectiveMode(const float4x4&, const float4x4&, uint8_t mode) {
    interpolatePerspective = mode == On;
}

void InterpolatedTransform::storeDecomposition(const float4x4& cur, uint8_t decomposeValue) {
    // The two slots alternate: the newest carried decomposition stays and the older one is
    // overwritten.
    const uint8_t slot = currentSlot ^ 1;
    decompositions[slot] = decomposeValue != 0 ? DecomposedTransform(cur) : DecomposedTransform();
    currentSlot = slot;
    decompose = decomposeValue;
}

// A half turn about one axis negates the other two, so negating their scales cancels it. Two sign
// changes also leave the mirroring as it was.
DecomposedTransform closestEquivalentForm(const DecomposedTransform& form, const DecomposedTransform& target) {
    static constexpr float4 halfTurns[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
    DecomposedTransform best = form;
    // The absolute value is taken because q and -q are the same rotation.
    float bestCloseness = std::fabs(dot(form.rotation, target.rotation));
    for (int axis = 0; axis < 3; ++axis) {
        DecomposedTransform candidate = form;
        candidate.rotation = quaternionProduct(form.rotation, halfTurns[axis]);
        for (int other = 0; other < 3; ++other) {
            if (other != axis) {
                candidate.scale[size_t(other)] = -candidate.scale[size_t(other)];
            }
        }
        const float closeness = std::fabs(dot(candidate.rotation, target.rotation));
        // For an unrotated form and a target turned half about x, closeness rises from 0 to 1 and
        // that candidate wins; on a tie the earlier form stays.
        if (closeness > bestCloseness) {
            best = candidate;
            bestCloseness = closeness;
        }
    }
    return best;
}

float4x4 InterpolatedTransform::interpolate(float weight, const float4x4& prev, const float4x4& cur,
                                            bool enableSlerp) const {
    const DecomposedTransform& current = currentDecomposition();
    DecomposedTransform previous = previousDecomposition();
    // Without two valid decompositions the matrices are blended directly.
    if (decompose == 0 || !previous.valid || !current.valid) {
        return matrixLerpParts(prev, cur, interpolateTranslation, interpolateRotation, interpolatePerspective, weight);
    }
    // A mirror folded into the scale of one side only: blending as stored would turn the
    // object through a half turn while its scale passes through zero.
    if (previous.reflected != current.reflected) {
        previous = closestEquivalentForm(previous, current);
    }
    const DecomposedTransform d =
        interpolateDecomposedTransform(previous, current, weight, interpolateTranslation, interpolateRotation,
                                       interpolateScale, interpolateSkew, interpolatePerspective, enableSlerp);
    return recomposeTransform(d.rotation, d.scale, d.skew, d.translation, d.perspective);
}

} // namespace RO64
