// Pairing two world transforms: their interpolation record, and the deltas of vertex and
// texture-coordinate animation; and the score that ranks order candidates.
#include <algorithm>
#include <cmath>

#include <xxhash.h>

#include "ro64/render/interpolation/transform_group_lookup.h"
#include "ro64/render/interpolation/workload_matching.h"

namespace RO64 {

namespace {

// A run of vertices, counted in vertices rather than array elements; the helpers below multiply by
// the elements per vertex.
struct TransformVertexRange {
    uint64_t first = 0;
    uint64_t count = 0;
};

// From the transform's first vertex up to the next transform's, or to the last vertex.
TransformVertexRange transformVertices(const DrawData& data, uint32_t transform) {
    const uint64_t total = data.worldIndices.size();
    const std::vector<uint32_t>& starts = data.worldTransformVertexIndices;
    // With starts {0, 4, 10} and 12 vertices, transform 1 gets first 4 and count 6, and transform
    // 2 gets first 10 and count 2. A transform without a start gets first = total and count 0. The
    // clamp keeps the unsigned subtraction from wrapping when the next start lies before this one.
    const uint64_t first = std::min<uint64_t>(transform < starts.size() ? starts[transform] : total, total);
    const uint64_t end = transform + 1 < starts.size() ? starts[transform + 1] : total;
    return {first, std::clamp<uint64_t>(end, first, total) - first};
}

// Has to be asked before hashRange or an element loop, neither of which checks the array's size.
template <typename T> bool holds(const std::vector<T>& array, TransformVertexRange range, uint64_t perVertex) {
    return (range.first + range.count) * perVertex <= array.size();
}

// Compares content by its raw bytes, so 0.0 and -0.0 count as a change, while two empty ranges
// hash alike and read as unchanged.
template <typename T> uint64_t hashRange(const std::vector<T>& array, TransformVertexRange range, uint64_t perVertex) {
    return XXH3_64bits(array.data() + range.first * perVertex, range.count * perVertex * sizeof(T));
}

// Brings a difference of texture coordinates that wrapped by whole periods back below half
// a period. A period that is not known leaves it.
float unwrapped(float d, float period) {
    // With a period of 32, a step of 30 becomes 30 - 1 * 32 = -2, while a step of 16 stays, being
    // no more than half a period.
    if (period > 0.0f && std::isfinite(period) && std::fabs(d) > period / 2.0f) {
        d -= float(std::lroundf(d / period)) * period;
    }
    return d;
}

float4 projected(const float4& point, const float4x4& viewProj) {
    const float4 p = mul(point, viewProj);
    // A w this close to zero would blow the quotient up, so the undivided point is returned
    // instead.
    return std::fabs(p.w) >= 1e-6f ? p / p.w : p;
}

} // namespace

// NaN fails the comparison and is dropped like an unset or infinite part. A score with no part set
// totals 0, the same as a perfect match, so `valid` has to be looked at first.
float TransformMatchScore::total() const {
    float sum = 0.0f;
    for (float part : {translationDistance, axisDifference, screenDistance}) {
        if (part < FLT_MAX) {
            sum += part;
        }
    }
    return sum;
}

namespace FrameInterpolation {

TransformMatchScore transformMatchScore(const float4x4& currentWorld, const float4x4& currentViewProj,
                                        const float4x4& previousWorld, const float4x4& previousViewProj,
                                        const InterpolatedTransform* previousRecord) {
    TransformMatchScore score;
    // The product is negative when just one of the two bases is mirrored. A flat basis gives 0 and
    // stays a candidate.
    if (determinant(toFloat3x3(currentWorld)) * determinant(toFloat3x3(previousWorld)) < 0.0f) {
        return score;
    }
    // Assumes the last step repeats: from x = 10 with a delta of 2, a current x of 13 is 1 away
    // from the prediction instead of 3.
    float4 predicted = previousWorld[3];
    if (previousRecord != nullptr) {
        predicted += previousRecord->translationDelta;
    }
    score.translationDistance = length(currentWorld[3].xyz() - predicted.xyz());
    // Replaces the FLT_MAX default before summing. An axis adds 0 when its direction is kept, 1 at
    // a right angle and 2 when reversed, so the sum runs from 0 to 6 and scaling does not count.
    score.axisDifference = 0.0f;
    for (int r = 0; r < 3; ++r) {
        // A zero axis makes this part NaN, which the total leaves out.
        score.axisDifference +=
            1.0f - dot(normalize(currentWorld[size_t(r)].xyz()), normalize(previousWorld[size_t(r)].xyz()));
    }
    // Each origin goes through its own frame's camera, so an object the camera follows scores near
    // 0 here however far it travels in the world.
    const float4 before = projected(previousWorld[3], previousViewProj);
    const float4 now = projected(currentWorld[3], currentViewProj);
    score.screenDistance = length(now.xyz() - before.xyz());
    score.valid = true;
    return score;
}

void matchWorldTransform(Workload& workload, const Workload& previousWorkload, WorkloadInterpolation& record,
                         const WorkloadInterpolation* previousRecord, uint32_t current, uint32_t previous,
                         InterpolationFlags& flags) {
    DrawData& data = workload.drawData;
    const DrawData& previousData = previousWorkload.drawData;
    // An index out of range leaves the record, the deltas and the flags as they were.
    if (current >= record.worldRecords.size() || current >= data.worldTransforms.size() ||
        previous >= record.usedPrevWorldTransforms.size() || previous >= previousData.worldTransforms.size()) {
        return;
    }
    InterpolatedTransform& transform = record.worldRecords[current];
    // Carrying over comes first, so that it cannot overwrite what the calls below set for this
    // pair.
    if (previousRecord != nullptr && previous < previousRecord->worldRecords.size()) {
        transform.carryFrom(previousRecord->worldRecords[previous]);
    }
    const TransformGroup& group = worldTransformGroup(data, current);
    const float4x4& previousMatrix = previousData.worldTransforms[previous];
    const float4x4& currentMatrix = data.worldTransforms[current];
    transform.setTranslationMode(previousMatrix, currentMatrix, group.position);
    transform.setRotationModes(previousMatrix, currentMatrix, group.rotation, group.scale, group.skew);
    transform.setPerspectiveMode(previousMatrix, currentMatrix, group.perspective);
    transform.storeDecomposition(currentMatrix, group.decompose);
    // The world transform pass reads prevIndex only where matched is set, so the two are written
    // together.
    transform.prevIndex = previous;
    transform.matched = true;
    record.usedPrevWorldTransforms[previous] = true;

    // Vertex animation: only between transforms with as many vertices.
    const TransformVertexRange range = transformVertices(data, current);
    const TransformVertexRange previousRange = transformVertices(previousData, previous);
    // The matrix pairing above stands; only the deltas are given up, since they subtract vertex k
    // of one side from vertex k of the other.
    if (range.count != previousRange.count) {
        return;
    }
    const bool positionsHeld = holds(data.positions, range, 3) && holds(previousData.positions, previousRange, 3);
    // Both hashes stay 0 when they are not computed, so they compare equal and the positions count
    // as standing still.
    uint64_t positionHash = 0;
    uint64_t previousPositionHash = 0;
    if ((group.vertices != 0 || group.texcoords == 2) && positionsHeld) {
        positionHash = hashRange(data.positions, range, 3);
        previousPositionHash = hashRange(previousData.positions, previousRange, 3);
    }
    if (group.vertices != 0 && positionHash != previousPositionHash && holds(data.positionDeltas, range, 3)) {
        // Each side is indexed from its own first vertex, because the same mesh may start
        // elsewhere in the previous workload.
        for (uint64_t k = 0; k < range.count * 3; ++k) {
            data.positionDeltas[range.first * 3 + k] =
                data.positions[range.first * 3 + k] - previousData.positions[previousRange.first * 3 + k];
        }
        // Set but never cleared here, so one moving transform is enough to mark the whole
        // workload.
        flags.positionsChanged = true;
    }
    if (group.texcoords == 0) {
        return;
    }
    // Mode 2 follows texture coordinates only while the positions stand still.
    if (holds(data.texcoords, range, 2) && holds(previousData.texcoords, previousRange, 2) &&
        holds(data.texcoordDeltas, range, 2) && (group.texcoords != 2 || positionHash == previousPositionHash) &&
        hashRange(data.texcoords, range, 2) != hashRange(previousData.texcoords, previousRange, 2)) {
        for (uint64_t k = 0; k < range.count * 2; ++k) {
            const float d =
                data.texcoords[range.first * 2 + k] - previousData.texcoords[previousRange.first * 2 + k];
            // The elements alternate between the two coordinates, and k & 1 picks the period that
            // belongs to each.
            data.texcoordDeltas[range.first * 2 + k] = unwrapped(d, data.texcoordPeriod[size_t(k & 1)]);
        }
    }
    flags.texcoordsChanged = true;
}

} // namespace FrameInterpolation

} // namespace RO64
