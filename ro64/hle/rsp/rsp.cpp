/*
 * Brings the RSP state to its starting values and caches what the detected microcode defines.
 * Construction fills the group and viewport origin stacks, then runs reset(), which returns the
 * stacks to one entry, clears vertices, lights and segments, and ends with resetExtended(). That
 * last step can also run alone, leaving the loaded matrices, vertices and lights in place. The
 * values cached by setGBI() survive both resets.
 */
#include "ro64/hle/rsp/rsp.h"

#include "ro64/common/math/matrix_builders.h"
#include "ro64/hle/gbi/gbi.h"

namespace RO64 {

void TransformGroupStack::reset() {
    // Only the bottom entry is restored; with size back at 1, the older entries above it are no
    // longer current.
    entries[0] = TransformGroup();
    size = 1;
    changed = false;
    recordIndex = 0;
}

RSP::RSP(State* owner) : state(owner) {
    // The resets restore only the bottom entry of these three stacks, so all their entries are
    // filled once here.
    modelViewGroups.entries.fill(TransformGroup());
    projectionGroups.entries.fill(TransformGroup());
    viewportOriginStack.fill(ViewportOriginNone);
    reset();
}

void RSP::reset() {
    modelViewStackSize = 1;
    projectionStackSize = 1;
    viewportStackSize = 1;
    otherModeStackSize = 1;
    geometryModeStackSize = 1;

    // Zero matrices, not identities: a list that draws before loading any matrix draws
    // nothing visible.
    modelViewStack.fill(float4x4());
    modelViewSegmentedAddress.fill(0);
    modelViewPhysicalAddress.fill(0);
    viewStack[0] = float4x4();
    projectionStack[0] = float4x4();
    mergedProjectionStack[0] = float4x4();
    invMergedProjectionStack[0] = float4x4();

    vertices.fill(RSPVertex());
    vertexIndices.fill(0);
    usedVertices.reset();

    lights.fill(RSPLightData());
    numLights = 0;
    fogRecordIndex = 0;
    lightRecordIndex = 0;
    lightRecordCount = 0;
    lookAtRecordIndex = 0;
    vertexColorBase = 0;
    lookAt[0] = float3();
    lookAt[1] = float3();
    segments.fill(0);

    viewProjectionIndex = 0;
    worldIndex = 0;
    fogIndex = 0;
    lightIndex = 0;
    texGen = 0;
    lightCount = 0;
    projectionChanged = false;
    invMergedProjectionValid = false;
    viewportChanged = false;
    modelViewProjection = float4x4();
    modelViewProjectionChanged = false;
    modelViewProjectionForced = false;
    // No projection is open yet in the current framebuffer pair.
    projectionIndex = -1;

    viewportStack[0] = Viewport();
    clipRatios[0] = 1;
    clipRatios[1] = 1;
    clipRatios[2] = -1;
    clipRatios[3] = -1;

    texture = RSPTextureState();
    fogMultiplier = 0.0f;
    fogOffset = 0.0f;
    // Fog and look-at start as changed, so their records are due to be appended even if the list
    // sets neither.
    fogChanged = true;
    lightsChanged = false;
    lookAtChanged = true;

    // The low word comes first in RSPOtherMode, so the default goes to the high word.
    otherModeStack[0] = {0, DefaultOtherModeHigh};
    geometryModeStack[0] = DefaultGeometryMode;

    resetExtended();
}

void RSP::resetExtended() {
    vertexTestMode = 0;
    vertexTestIndex = 0;
    viewportAlignOrigin = ViewportOriginNone;
    viewportOffsetX = 0;
    viewportOffsetY = 0;
    viewportOriginStack[0] = ViewportOriginNone;
    modelViewGroups.reset();
    projectionGroups.reset();

    // Each matrix is reset together with its inverse, and the identity is its own inverse, so the
    // pairs agree.
    const float4x4& identity = identityMatrix4();
    extendedViewMatrix = identity;
    extendedProjectionMatrix = identity;
    extendedViewProjectionMatrix = identity;
    extendedRotation = toFloat3x3(identity);
    invExtendedViewMatrix = identity;
    invExtendedProjectionMatrix = identity;
    invExtendedViewProjectionMatrix = identity;

    for (int slot = 0; slot < 2; slot++) {
        vertexAttributeSource[slot] = 0;
        vertexAttributeBase[slot] = 0;
        vertexAttributeEnabled[slot] = false;
    }
    forceBranch = false;
}

void RSP::setGBI(GBI& gbi) {
    // These are copies, so a change of microcode takes effect here only through another call.
    NoN = gbi.flags.NoN;
    // operator[] adds a missing constant with the value 0, which is what it reads as.
    constants.cullBoth = gbi.constants[GBIConstant::G_CULL_BOTH];
    constants.cullFront = gbi.constants[GBIConstant::G_CULL_FRONT];
    constants.mtxProjection = gbi.constants[GBIConstant::G_MTX_PROJECTION];
    constants.mtxLoad = gbi.constants[GBIConstant::G_MTX_LOAD];
    constants.mtxPush = gbi.constants[GBIConstant::G_MTX_PUSH];
    constants.shadingSmooth = gbi.constants[GBIConstant::G_SHADING_SMOOTH];
}

} // namespace RO64
