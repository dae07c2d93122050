// The RSP's matrices: the modelview and projection stacks loaded from N64 fixed point, the
// split of each projection into a view and a pure projection estimate, the extended
// transforms, the transform groups, and the projections recorded in the workload.
#include "ro64/common/math/matrix_builders.h"
#include "ro64/common/math/matrix_classification.h"
#include "ro64/common/math/n64_matrix.h"
#include "ro64/common/math/projection_matrix.h"
#include "ro64/hle/gbi/guest_fields.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

// Keeps each projection level as a merged product beside a view and projection pair, next to a
// plain modelview stack. Matrix commands resolve an address, read the matrix and hand it to
// applyMatrix, which updates the top level and raises change flags. The flags defer the work:
// computeModelViewProjection rebuilds the combined matrix, and addCurrentProjection appends
// transforms to the workload once the projection or viewport has changed. Products put the newer
// matrix on the left, so it acts before the older ones. Transform groups have their own stacks,
// and later edits find recorded groups by matrix address.
constexpr uint32_t MatrixBytes = 64;

// Reads sixteen consecutive guest floats row by row: i = 6 reads byte 24 into m[1][2].
float4x4 floatMatrix(const uint8_t* source) {
    float4x4 m;
    for (uint32_t i = 0; i < 16; i++) {
        m[i / 4][i % 4] = guestFloat(source, i * 4);
    }
    return m;
}

} // namespace

// A null source drops the command whole, leaving the stacks, the addresses and the change flags as
// they were.
void RSP::matrix(uint32_t address, uint8_t params) {
    if (const uint8_t* source = state->fromRDRAM(fromSegmented(address), MatrixBytes)) {
        applyMatrix(matrixFromN64(source), address, params);
    }
}

void RSP::matrixFloat(uint32_t address, uint8_t params) {
    if (const uint8_t* source = state->fromRDRAM(fromSegmented(address), MatrixBytes)) {
        applyMatrix(floatMatrix(source), address, params);
    }
}

void RSP::applyMatrix(const float4x4& m, uint32_t address, uint8_t params) {
    if ((params & constants.mtxProjection) != 0) {
        // The projection has no push through a matrix command.
        const size_t d = size_t(projectionStackSize - 1);
        if ((params & constants.mtxLoad) != 0) {
            mergedProjectionStack[d] = m;
            // A matrix that already contains a camera is split into both halves. Otherwise the
            // view becomes the identity, so a camera from an earlier load does not linger.
            if (matrixIsMixedProjection(m)) {
                decomposeViewProjection(m, viewStack[d], projectionStack[d]);
            } else {
                projectionStack[d] = m;
                viewStack[d] = identityMatrix4();
            }
        } else {
            mergedProjectionStack[d] = mul(m, mergedProjectionStack[d]);
            // A rigid transform on top of the projection is a camera: it goes into the view.
            if (matrixIsAffine(m) && !matrixIsIdentity(m)) {
                // Since m * (view * projection) equals (m * view) * projection, the pair still
                // multiplies out to the merged matrix while the projection half stays untouched.
                viewStack[d] = mul(m, viewStack[d]);
            } else {
                projectionStack[d] = mul(m, projectionStack[d]);
            }
        }
        projectionSegmentedAddress[d] = address;
        // addCurrentProjection files the recorded transforms under this resolved address, which is
        // how a later group edit finds them.
        projectionPhysicalAddress[d] = fromSegmented(address);
        projectionChanged = true;
        invMergedProjectionValid = false;
    } else {
        // A push copies the top first, so a multiply below builds on the parent while the parent
        // survives for popMatrix. On a full stack the push is skipped and the matrix lands on the
        // current top.
        if ((params & constants.mtxPush) != 0 && modelViewStackSize < ModelViewStackCapacity) {
            modelViewStack[size_t(modelViewStackSize)] = modelViewStack[size_t(modelViewStackSize - 1)];
            modelViewStackSize++;
        }
        // Taken after the push, so that the new level is the one written: from size 1, a push
        // gives d = 1 and leaves entry 0 alone.
        const size_t d = size_t(modelViewStackSize - 1);
        modelViewStack[d] = (params & constants.mtxLoad) != 0 ? m : mul(m, modelViewStack[d]);
        modelViewSegmentedAddress[d] = address;
        modelViewPhysicalAddress[d] = fromSegmented(address);
    }
    modelViewProjectionChanged = true;
}

void RSP::forceMatrix(uint32_t address) {
    if (const uint8_t* source = state->fromRDRAM(fromSegmented(address), MatrixBytes)) {
        modelViewProjection = matrixFromN64(source);
        // Clearing the flag cancels a pending rebuild from the stacks, which would overwrite the
        // forced matrix. The next matrix command raises it again.
        modelViewProjectionChanged = false;
        modelViewProjectionForced = true;
    }
}

void RSP::modifyMatrix(uint16_t offset, uint32_t value) {
    // Adding 0x80 with 16-bit wraparound lines up three 64-byte windows: offsets from 0xFF80 reach
    // the modelview, from 0xFFC0 the merged projection and from 0 the combined matrix. Offset 0x26
    // gives c = 0xA6, hence the combined matrix with c = 0x26.
    uint32_t c = (uint32_t(offset) + 0x80u) & 0xFFFFu;
    float4x4* target = nullptr;
    if (c >= 0xC0) {
        return;
    } else if (c >= 0x80) {
        target = &modelViewProjection;
        modelViewProjectionForced = true;
        c -= 0x80;
    } else if (c >= 0x40) {
        target = &mergedProjectionStack[size_t(projectionStackSize - 1)];
        projectionChanged = true;
        invMergedProjectionValid = false;
        c -= 0x40;
    } else {
        target = &modelViewStack[size_t(modelViewStackSize - 1)];
    }

    // Each word holds two halves: of elements k and k + 1, counted row by row. At k = 15 the
    // second half would name a seventeenth element, so only the sixteenth is written.
    const bool fraction = c >= 0x20;
    // Integer halves fill the first 32 bytes of a window and fractions the rest, two bytes per
    // element. With c = 0x26, k is 3, so the word changes the fractions of row 0, column 3 and row
    // 1, column 0.
    const uint32_t k = (fraction ? c - 0x20 : c) / 2;
    const uint16_t halves[2] = {uint16_t(value >> 16), uint16_t(value)};
    for (uint32_t i = 0; i < 2 && k + i < 16; i++) {
        const int32_t row = int32_t((k + i) / 4);
        const int32_t column = int32_t((k + i) % 4);
        if (fraction) {
            matrixSetN64Fraction(*target, row, column, halves[i]);
        } else {
            matrixSetN64Integer(*target, row, column, halves[i]);
        }
    }
}

void RSP::popMatrix(uint32_t count) {
    // The base level is never popped: a count of 5 on three levels stops at one. With nothing to
    // pop, the flag stays as it was.
    for (uint32_t i = 0; i < count && modelViewStackSize > 1; i++) {
        modelViewStackSize--;
        modelViewProjectionChanged = true;
    }
}

void RSP::pushProjectionMatrix() {
    if (projectionStackSize >= ProjectionStackCapacity) {
        return;
    }
    const size_t top = size_t(projectionStackSize - 1);
    viewStack[top + 1] = viewStack[top];
    projectionStack[top + 1] = projectionStack[top];
    mergedProjectionStack[top + 1] = mergedProjectionStack[top];
    // The inverse travels with its matrix because the validity flag is not touched here. No change
    // flag is needed either, as the new top equals the old one.
    invMergedProjectionStack[top + 1] = invMergedProjectionStack[top];
    projectionSegmentedAddress[top + 1] = projectionSegmentedAddress[top];
    projectionPhysicalAddress[top + 1] = projectionPhysicalAddress[top];
    projectionStackSize++;
}

void RSP::popProjectionMatrix() {
    if (projectionStackSize > 1) {
        projectionStackSize--;
        modelViewProjectionChanged = true;
        projectionChanged = true;
        // The validity flag describes the current top, so it cannot vouch for the inverse stored
        // at the level that resurfaces.
        invMergedProjectionValid = false;
    }
}

void RSP::computeModelViewProjection() {
    // Uses the merged matrix rather than the view and projection pair, so an inexact split cannot
    // shift vertices. A forced matrix is replaced here.
    modelViewProjection =
        mul(modelViewStack[size_t(modelViewStackSize - 1)], mergedProjectionStack[size_t(projectionStackSize - 1)]);
    modelViewProjectionChanged = false;
    modelViewProjectionForced = false;
}

uint32_t RSP::getCurrentProjectionType() const {
    const float4x4& projection = projectionStack[size_t(projectionStackSize - 1)];
    // Tests the split projection, because a camera translation in the merged matrix could make
    // [3][3] nonzero. The second condition sends a matrix without vertical scale, such as all
    // zeros, to orthographic.
    const bool perspective = projection[3][3] == 0.0f && std::fabs(projection[1][1]) > 1e-6f;
    return perspective ? Projection::Perspective : Projection::Orthographic;
}

void RSP::addCurrentProjection(uint32_t type) {
    Workload& workload = state->writeWorkload();
    DrawData& data = workload.drawData;
    if (projectionGroups.changed) {
        // The index is taken before the append, so with five groups recorded the new one is number
        // 5. This must precede the transforms below, which store recordIndex.
        projectionGroups.recordIndex = uint32_t(data.transformGroups.size());
        data.transformGroups.push_back(projectionGroups.entries[size_t(projectionGroups.size - 1)]);
        projectionGroups.changed = false;
    }
    // The viewport shares its index with the transforms, so a change to either one records a
    // complete new set. Otherwise the previous viewProjectionIndex is reused.
    if (projectionChanged || viewportChanged) {
        const size_t top = size_t(projectionStackSize - 1);
        viewProjectionIndex = uint16_t(data.viewTransforms.size());
        workload.transformAddressMap.emplace(projectionPhysicalAddress[top],
                                             uint32_t(data.viewProjTransformGroupIndices.size()));
        data.viewTransforms.push_back(mul(invExtendedViewMatrix, viewStack[top]));
        data.projTransforms.push_back(mul(invExtendedProjectionMatrix, projectionStack[top]));
        data.viewProjTransforms.push_back(mul(invExtendedViewProjectionMatrix, mergedProjectionStack[top]));
        data.viewProjTransformGroupIndices.push_back(projectionGroups.recordIndex);
        const Viewport& current = viewport();
        data.viewports.push_back({current.scale, current.translate});
        data.viewportOrigins.push_back(viewportOriginStack[size_t(viewportStackSize - 1)]);
        // The ratios are appended flat, several per view, unlike the one-per-view arrays above.
        // Negative ones keep their bit pattern: -2 is stored as 0xFFFE.
        for (int16_t ratio : clipRatios) {
            data.viewportClipRatios.push_back(uint16_t(ratio));
        }
        projectionChanged = false;
        viewportChanged = false;
    }
    // A projection entry on every call, also when it shares the transforms of the last one.
    projectionIndex = int32_t(workload.currentFramebufferPair().addProjection(viewProjectionIndex, type));
}

void RSP::setExtendedViewMatrix(uint32_t address) {
    setExtendedMatrix(address, extendedViewMatrix, invExtendedViewMatrix);
}

void RSP::setExtendedProjectionMatrix(uint32_t address) {
    setExtendedMatrix(address, extendedProjectionMatrix, invExtendedProjectionMatrix);
}

void RSP::setExtendedMatrix(uint32_t address, float4x4& target, float4x4& inverseTarget) {
    const uint8_t* source = state->fromRDRAM(fromSegmented(address), MatrixBytes);
    if (source == nullptr) {
        return;
    }
    // The target is a reference to one of the two extended matrices, so it must be written before
    // the combined product below reads both.
    target = floatMatrix(source);
    inverseTarget = inverse(target);
    extendedViewProjectionMatrix = mul(extendedViewMatrix, extendedProjectionMatrix);
    extendedRotation = toFloat3x3(extendedViewProjectionMatrix);
    invExtendedViewProjectionMatrix = inverse(extendedViewProjectionMatrix);
    // Every transform, light direction and look-at vector recorded from now on carries the
    // new transforms.
    projectionChanged = true;
    modelViewProjectionChanged = true;
    lightsChanged = true;
    lookAtChanged = true;
}

void RSP::setTransformGroup(const TransformGroup& group, bool push, bool projection, bool edit) {
    if (!edit) {
        TransformGroupStack& stack = projection ? projectionGroups : modelViewGroups;
        // Nothing is copied on a push because the new top is overwritten at once. On a full stack
        // the group replaces the top entry.
        if (push && stack.size < TransformGroupStack::Capacity) {
            stack.size++;
        }
        stack.entries[size_t(stack.size - 1)] = group;
        stack.changed = true;
        return;
    }

    // Edit the groups already recorded for the matrix loaded from that address.
    Workload& workload = state->writeWorkload();
    DrawData& data = workload.drawData;
    // In an edit, group.id holds the segmented address of a matrix rather than an identifier.
    const auto [first, last] = workload.transformAddressMap.equal_range(fromSegmented(group.id));
    for (auto it = first; it != last; ++it) {
        const uint32_t i = it->second;
        uint32_t g = 0;
        if (projection && i < data.viewProjTransformGroupIndices.size()) {
            g = data.viewProjTransformGroupIndices[i];
        } else if (i < data.worldTransformGroupIndices.size()) {
            g = data.worldTransformGroupIndices[i];
        } else {
            continue;
        }
        if (g < data.transformGroups.size() && data.transformGroups[g].editable == 1) {
            // The recorded id is kept, since the incoming one is only the lookup address. The
            // other fields are replaced, including editable, which decides whether a later edit is
            // accepted.
            const uint32_t id = data.transformGroups[g].id;
            data.transformGroups[g] = group;
            data.transformGroups[g].id = id;
        }
    }
}

// Pops transform groups only; the matrix stacks are untouched. The base group stays, and each pop
// marks the stack changed so that the restored group can be recorded again.
void RSP::popMatrixExtended(uint8_t count, bool projection) {
    TransformGroupStack& stack = projection ? projectionGroups : modelViewGroups;
    for (uint32_t i = 0; i < count && stack.size > 1; i++) {
        stack.size--;
        stack.changed = true;
    }
}

} // namespace RO64
