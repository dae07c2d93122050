// Draw status and draw-call recording: the open draw call takes the state that changed since
// its last primitive and is closed into the current pair, where the game's lights add up.
#include <algorithm>

#include "ro64/hle/gbi/interpreter.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

constexpr uint32_t PointLightingMode = 0x00400000;

// A byte of an N64 light record, by its big-endian offset.
uint8_t lightByte(const RSPLightData& light, uint32_t offset) {
    // The words are held in little-endian host order, so the byte order within a 32-bit word is
    // reversed. XOR with 3 undoes that: offset 0 reads host byte 3, and offset 10 reads host byte
    // 9.
    return reinterpret_cast<const uint8_t*>(light.words)[offset ^ 3];
}

} // namespace

// Must run before updateDrawStatus, while the open call still holds the state its triangles were
// recorded with. The changed bits stay set for that update, and the result is true even when there
// was no triangle to flush.
bool State::flushIfDrawStatusChanged() {
    if (!drawStatus.isAnyChanged()) {
        return false;
    }
    flushDrawCall();
    return true;
}

void State::updateDrawStatus() {
    // Set when the combiner or the other mode changes. The tiles are then derived again even if no
    // texture attribute changed, and after both values have been copied into the call.
    bool textureInputsChanged = false;
    if (drawStatus.isChanged(DrawAttribute::Combine)) {
        drawCall.colorCombiner = rdp->combine.top();
        textureInputsChanged = true;
    }
    if (drawStatus.isChanged(DrawAttribute::OtherMode)) {
        // The low word goes into bits 0 to 31 and the high word into bits 32 to 63: a high word of
        // 1 and a low word of 2 give 0x0000000100000002.
        drawCall.otherMode = uint64_t(rdp->otherModeL) | (uint64_t(rdp->otherModeH) << 32);
        textureInputsChanged = true;
    }
    if (drawStatus.isChanged(DrawAttribute::GeometryMode)) {
        // The top of the stack is at size - 1, so the stack must hold at least one entry.
        drawCall.geometryMode = rsp->geometryModeStack[size_t(rsp->geometryModeStackSize - 1)];
    }
    if (drawStatus.isChanged(DrawAttribute::PrimColor)) {
        drawCall.primColor = rdp->primColor.top();
        // The LOD values lie in an array beside the colour stack and are indexed by the same
        // depth, so the two must be pushed and popped together. The scissor's mode and origins
        // below work the same way.
        drawCall.primLOD = rdp->primLOD[size_t(rdp->primColor.depth - 1)].xy();
    }
    if (drawStatus.isChanged(DrawAttribute::PrimDepth)) {
        drawCall.primDepth = rdp->primDepth.top().xy();
    }
    if (drawStatus.isChanged(DrawAttribute::EnvColor)) {
        drawCall.envColor = rdp->envColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::FogColor)) {
        drawCall.fogColor = rdp->fogColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::FillColor)) {
        drawCall.fillColor = rdp->fillColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::BlendColor)) {
        drawCall.blendColor = rdp->blendColor.top();
    }
    if (drawStatus.isChanged(DrawAttribute::Convert)) {
        std::copy(std::begin(rdp->convert), std::end(rdp->convert), drawCall.convertK);
    }
    if (drawStatus.isChanged(DrawAttribute::Key)) {
        drawCall.keyCenter = rdp->keyCenter.xyz();
        drawCall.keyScale = rdp->keyScale.xyz();
    }
    if (drawStatus.isChanged(DrawAttribute::Scissor)) {
        const size_t top = size_t(rdp->scissor.depth - 1);
        drawCall.scissorRect = rdp->scissor.top();
        drawCall.scissorMode = rdp->scissorMode[top];
        drawCall.scissorLeftOrigin = rdp->scissorLeftOrigin[top];
        drawCall.scissorRightOrigin = rdp->scissorRightOrigin[top];
    }
    if (drawStatus.isChanged(DrawAttribute::Texture) || textureInputsChanged) {
        deriveTiles();
    }
    if (drawStatus.isChanged(DrawAttribute::Lights)) {
        lightingActive = rsp->lightCount > 0;
    }
    if (drawStatus.isChanged(DrawAttribute::ObjRenderMode)) {
        drawCall.objRenderMode = rsp->objRenderMode;
    }
    if (drawStatus.isChanged(DrawAttribute::Extended)) {
        drawCall.vertexTestMode = rsp->vertexTestMode;
        drawCall.vertexTestIndex = rsp->vertexTestIndex;
    }
    if (drawStatus.isChanged(DrawAttribute::ExtendedRDP)) {
        drawCall.extendedRDPFlags = rdp->extendedFlags;
    }
    // With the mask empty, following primitives extend the open call until an attribute is marked
    // again.
    drawStatus.clear();
}

void State::flushDrawCall() {
    // An empty call is left as it is: its load range and rectangle fields are not reset here and
    // carry over to the triangles that come next.
    if (drawCall.triangleCount == 0) {
        return;
    }
    Workload& workload = writeWorkload();
    if (workload.framebufferPairCount == 0 || workload.currentFramebufferPair().projectionCount == 0) {
        // The primitive paths open a pair and a projection before they record anything.
        addMessage(WorkloadMessage::DisplayList, "A draw call without a framebuffer pair or projection was dropped.");
    } else {
        FramebufferPair& pair = workload.currentFramebufferPair();
        drawCall.cullBothMask = rsp->constants.cullBoth;
        drawCall.shadingSmoothMask = rsp->constants.shadingSmooth;
        drawCall.noN = rsp->NoN;
        // updateDrawStatus clears the mask, so what is recorded here are the changes marked since
        // its last run, not the ones already copied into this call.
        drawCall.drawStatus = drawStatus.mask();
        drawCall.callIndex = workload.drawCallCount++;
        DrawCallEntry entry;
        entry.call = drawCall;
        pair.addDrawCall(entry);
        Projection& projection = pair.lastProjection();

        if (drawCallGroup.owner != nullptr) {
            // The first call flushed in a group fixes where the group starts. The call has just
            // been added, so its index is the count less one: the fifth call of a projection is
            // number 4.
            if (drawCallGroup.count == 0) {
                drawCallGroup.pair = workload.framebufferPairCount - 1;
                drawCallGroup.projection = pair.projectionCount - 1;
                drawCallGroup.call = projection.drawCallCount - 1;
            }
            drawCallGroup.count++;
        }
        if (lightingActive) {
            accumulateLights(projection);
        }
        // Mode 1 opens a vertex test and mode 2 closes it; those calls add nothing themselves.
        // Calls in between reserve three output indices per triangle, so 12 triangles add 36.
        if (drawCall.vertexTestMode == 1) {
            vertexTestActive = true;
        } else if (drawCall.vertexTestMode == 2) {
            vertexTestActive = false;
        } else if (vertexTestActive) {
            workload.outputIndexCount += 3 * drawCall.triangleCount;
        }
    }
    // Reached for a dropped call too, so its triangles do not leak into the next one. Colours,
    // modes and scissor are kept on purpose of the copy scheme: updateDrawStatus refreshes just
    // what changed.
    drawCall.triangleCount = 0;
    drawCall.minTransformIndex = DrawCall::NoTransform;
    drawCall.maxTransformIndex = 0;
    drawCall.texRectDsDx = 0;
    drawCall.texRectDtDy = 0;
    drawCall.texRectS = 0;
    drawCall.texRectT = 0;
    drawCall.texRectFlip = 0;
    drawCall.loadIndex = 0;
    drawCall.loadCount = 0;
}

// Runs once for each lit draw call that is flushed, so a light used by many calls weighs more in
// the projection's sums. Without an interpreter or a current GBI, the lights are all taken as
// directional.
void State::accumulateLights(Projection& projection) {
    const GBI* gbi = ext.interpreter != nullptr ? ext.interpreter->currentGBI : nullptr;
    const bool pointLighting =
        gbi != nullptr && gbi->flags.pointLighting && (drawCall.geometryMode & PointLightingMode) != 0;
    // The ambient light follows the directional ones, at index `lightCount`. With two lights,
    // entries 0 and 1 are directional and 2 is ambient; the clamp keeps the ambient index at
    // LightCount - 1 or below.
    const uint32_t lightCount = std::min<uint32_t>(rsp->numLights, RSP::LightCount - 1);
    for (uint32_t i = 0; i < lightCount; i++) {
        const RSPLightData& light = rsp->lights[i];
        if (pointLighting && lightByte(light, 3) != 0) {
            continue;  // a point light, not a direction
        }
        const float3 color(lightByte(light, 0) / 255.0f, lightByte(light, 1) / 255.0f, lightByte(light, 2) / 255.0f);
        // The weight is the squared length of the colour, so bright lights dominate. Colour (1,
        // 0.5, 0) has weight 1.25 and adds (1.25, 0.625, 0); dividing the summed colour by the
        // summed weight gives a weighted mean.
        const float weight = color.x * color.x + color.y * color.y + color.z * color.z;
        // Direction bytes are signed: 127 becomes 1.0 and 0x81 becomes -1.0. The vector is not
        // normalised.
        const float4 direction(float(int8_t(lightByte(light, 8))) / 127.0f, float(int8_t(lightByte(light, 9))) / 127.0f,
                               float(int8_t(lightByte(light, 10))) / 127.0f, 0.0f);
        const float4 weighted(color * weight, 0.0f);
        // Exact comparison is enough to merge repeats, since equal direction bytes always convert
        // to equal floats. Directions that differ by a single step stay separate entries.
        auto same = std::find_if(projection.directionalLights.begin(), projection.directionalLights.end(),
                                 [&](const DirectionalLightSum& sum) { return sum.direction == direction; });
        if (same != projection.directionalLights.end()) {
            same->weightedColor = same->weightedColor + weighted;
            same->weight += weight;
        } else {
            projection.directionalLights.push_back({direction, weighted, weight});
        }
    }
    const RSPLightData& ambient = rsp->lights[lightCount];
    projection.ambientSum = projection.ambientSum +
                            float4(lightByte(ambient, 0) / 255.0f, lightByte(ambient, 1) / 255.0f,
                                   lightByte(ambient, 2) / 255.0f, 0.0f);
    // Counts the calls summed, so that the sum can be turned into a mean.
    projection.ambientCount++;
}

void State::setDrawCallGroup(const void* owner) {
    if (owner == drawCallGroup.owner) {
        return;
    }
    // Flushed before the owner changes, so triangles recorded so far do not count towards the new
    // group. The count of 0 then tells flushDrawCall that the group's start is still to be
    // recorded.
    flushDrawCall();
    drawCallGroup.count = 0;
    drawCallGroup.owner = owner;
}

void State::endDrawCallGroup() {
    if (drawCallGroup.owner == nullptr) {
        return;
    }
    // Flushed while the owner is still set, so the last open triangles count as part of the group.
    // A group in which nothing was drawn has a count of 0 and leaves no entry in the workload.
    flushDrawCall();
    if (drawCallGroup.count > 0) {
        writeWorkload().drawCallGroups.push_back({drawCallGroup.pair, drawCallGroup.projection, drawCallGroup.call,
                                                  drawCallGroup.count, drawCallGroup.owner});
    }
    drawCallGroup.owner = nullptr;
}

} // namespace RO64
