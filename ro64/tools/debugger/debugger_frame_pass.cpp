/*
 * Tints and counts a workload's draw calls and turns a chosen warning into a focus request.
 * runFramePass walks pairs, projections and calls, asks drawCallTint for a colour and writes it to
 * highlightColor, so a highlight from highlightDrawCall or highlightS2DCommand has to be written
 * after the pass to show. Calls are reached by a path of three indices, and each index is held to
 * both the stated count and the length of its vector. focusWarning writes only the focus fields of
 * the inspector and leaves the workload as it is.
 */
#include "ro64/tools/debugger/debugger_frame_pass.h"

#include "ro64/common/math/random_unit_float.h"
#include "ro64/common/vi/color_conversions.h"

namespace RO64 {

namespace DebuggerColors {
const uint32_t highlight = colorToRGBA8({1.0f, 0.0f, 1.0f, 0.5f});
const uint32_t allNativeSamplers = colorToRGBA8({0.25f, 0.75f, 0.25f, 0.5f});
const uint32_t noNativeSampler = colorToRGBA8({0.75f, 0.25f, 0.25f, 0.5f});
const uint32_t someNativeSamplers = colorToRGBA8({0.25f, 0.25f, 0.75f, 0.5f});
const uint32_t noTiles = colorToRGBA8({0.25f, 0.25f, 0.25f, 0.5f});
const uint32_t ungroupedTransform = colorToRGBA8({0.25f, 0.25f, 0.25f, 0.5f});
const float4 unassignedGroupBase = {0.0f, 0.0f, 0.25f, 0.5f};
const float4 groupBase = {0.25f, 0.0f, 0.0f, 0.5f};
} // namespace DebuggerColors

namespace {

// W and E are const together or not at all, so one body serves both findDrawCall overloads. A
// count may differ from its vector's length, so the smaller of the two ends the range: with a
// count of 3 and 5 elements, index 3 gives null.
template <typename W, typename E>
E* findIn(W& workload, const DrawCallPath& path) {
    if (path.pair >= workload.framebufferPairCount || path.pair >= workload.framebufferPairs.size()) {
        return nullptr;
    }
    auto& pair = workload.framebufferPairs[path.pair];
    if (path.projection >= pair.projectionCount || path.projection >= pair.projections.size()) {
        return nullptr;
    }
    auto& projection = pair.projections[path.projection];
    if (path.call >= projection.drawCallCount || path.call >= projection.drawCalls.size()) {
        return nullptr;
    }
    return &projection.drawCalls[path.call];
}

// Adding in 64 bits keeps a range near the top from wrapping: first 0xFFFFFFFE with count 4 ends
// at 0x100000002 and so holds 0xFFFFFFFF. A count of 0 holds nothing.
bool holds(uint32_t first, uint32_t count, uint32_t index) {
    return index >= first && uint64_t(index) < uint64_t(first) + count;
}

} // namespace

DrawCallEntry* findDrawCall(Workload& workload, const DrawCallPath& path) {
    return findIn<Workload, DrawCallEntry>(workload, path);
}

const DrawCallEntry* findDrawCall(const Workload& workload, const DrawCallPath& path) {
    return findIn<const Workload, const DrawCallEntry>(workload, path);
}

void highlightDrawCall(Workload& workload, uint32_t pair, uint32_t projection, uint32_t call) {
    if (DrawCallEntry* entry = findDrawCall(workload, {pair, projection, call})) {
        entry->highlightColor = DebuggerColors::highlight;
    }
}

void highlightS2DCommand(Workload& workload, const DrawCallGroup& command) {
    // The 64-bit counter keeps call + count from wrapping. Once one call is missing, the later
    // ones of the projection are missing too, so the loop can stop there.
    for (uint64_t k = command.call; k < uint64_t(command.call) + command.count; k++) {
        DrawCallEntry* entry = findDrawCall(workload, {command.pair, command.projection, uint32_t(k)});
        if (entry == nullptr) {
            break;
        }
        entry->highlightColor = DebuggerColors::highlight;
    }
}

uint32_t drawCallTint(const DebuggerInspector& inspector, const Workload& workload, const Projection& projection,
                      const DrawCallEntry& entry) {
    const DrawData& data = workload.drawData;
    const DrawCall& call = entry.call;
    // The sampler view comes first and returns on every path, so it hides the transform group view
    // when both are on.
    if (inspector.viewNativeSamplers) {
        const uint32_t n = call.tileCount;
        if (n == 0) {
            return DebuggerColors::noTiles;
        }
        if (uint64_t(call.tileIndex) + n > data.rdpTiles.size()) {
            return 0;
        }
        // m counts the native tiles among n: with n = 3, m = 3 gives the all colour, m = 0 the
        // none colour, and 1 or 2 the mixed one.
        uint32_t m = 0;
        for (uint32_t i = 0; i < n; i++) {
            m += data.rdpTiles[call.tileIndex + i].nativeSampler != 0 ? 1 : 0;
        }
        if (m == n) {
            return DebuggerColors::allNativeSamplers;
        }
        return m == 0 ? DebuggerColors::noNativeSampler : DebuggerColors::someNativeSamplers;
    }
    if (inspector.viewTransformGroups && projection.usesRSPTransform()) {
        const uint32_t t = call.minTransformIndex;
        if (t >= data.worldTransformGroupIndices.size() ||
            data.worldTransformGroupIndices[t] >= data.transformGroups.size()) {
            return 0;
        }
        const uint32_t g = data.transformGroups[data.worldTransformGroupIndices[t]].id;
        if (g == 0) {
            return DebuggerColors::ungroupedTransform;
        }
        // Calls of one group share a seed through its id. Id 0xFFFFFFFF would give one seed to all
        // calls that carry it, so there the transform index takes its place.
        uint32_t seed = g == 0xFFFFFFFF ? t : g;
        const float r1 = randomUnitFloat(seed);
        const float r2 = randomUnitFloat(seed);
        if (g == 0xFFFFFFFF) {
            const float4& base = DebuggerColors::unassignedGroupBase;
            // With r1 = r2 = 0.5 this is green 0.125 and blue 0.625; for values up to 1 no channel
            // passes 1, as 0.25 + 0.75 is the most.
            return colorToRGBA8({base.x, base.y + 0.25f * r2, base.z + 0.75f * r1, base.w});
        }
        const float4& base = DebuggerColors::groupBase;
        return colorToRGBA8({base.x + 0.75f * r2, base.y + 0.25f * r1, base.z, base.w});
    }
    return 0;
}

DebuggerFrameStats runFramePass(DebuggerInspector& inspector, Workload& workload) {
    DebuggerFrameStats stats;
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount, workload.framebufferPairs.size());
    stats.framebufferPairs = pairCount;
    for (uint32_t p = 0; p < pairCount; p++) {
        FramebufferPair& pair = workload.framebufferPairs[p];
        // The comparison is signed and 64 bits wide so that an index of -1, no pair chosen,
        // matches no p.
        if (int64_t(p) == inspector.viewFramebufferIndex) {
            inspector.viewFramebufferAddress = inspector.viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
        }
        // The last pair counts once whether flagged or not: of 3 pairs with only the second
        // flagged, 2 are counted.
        if (pair.syncNeeded || p + 1 == pairCount) {
            stats.rdramSynchronizations++;
        }
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, pair.projections.size());
        for (uint32_t j = 0; j < projectionCount; j++) {
            Projection& projection = pair.projections[j];
            stats.drawCalls += projection.drawCallCount;
            const uint32_t callCount = std::min<uint32_t>(projection.drawCallCount, projection.drawCalls.size());
            for (uint32_t k = 0; k < callCount; k++) {
                DrawCallEntry& entry = projection.drawCalls[k];
                stats.triangles += entry.call.triangleCount;
                const bool hovered = inspector.hovered.has_value() && inspector.hovered->pair == p &&
                                     inspector.hovered->projection == j && inspector.hovered->call == k;
                // The hovered call keeps the colour it has. For the others a tint of 0 also clears
                // a highlight left from an earlier frame.
                if (!hovered) {
                    entry.highlightColor = drawCallTint(inspector, workload, projection, entry);
                }
            }
        }
    }
    return stats;
}

void focusWarning(DebuggerInspector& inspector, const Workload& workload, const WorkloadMessage& warning) {
    if (warning.type == WorkloadMessage::Blender) {
        // This warning carries the call's path itself, which is stored without a look into the
        // workload. The -1 values drop a load or tile focus from an earlier warning.
        inspector.focus = {warning.index1, warning.index2, warning.index3};
        inspector.focusLoadIndex = -1;
        inspector.focusTileIndex = -1;
        inspector.focusRequested = true;
        return;
    }
    if (warning.type != WorkloadMessage::LoadOperation && warning.type != WorkloadMessage::TextureTile) {
        return;
    }
    const bool load = warning.type == WorkloadMessage::LoadOperation;
    const uint32_t index = warning.index1;
    const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount, workload.framebufferPairs.size());
    for (uint32_t p = 0; p < pairCount; p++) {
        const FramebufferPair& pair = workload.framebufferPairs[p];
        const uint32_t projectionCount = std::min<uint32_t>(pair.projectionCount, pair.projections.size());
        for (uint32_t j = 0; j < projectionCount; j++) {
            const Projection& projection = pair.projections[j];
            const uint32_t callCount = std::min<uint32_t>(projection.drawCallCount, projection.drawCalls.size());
            for (uint32_t k = 0; k < callCount; k++) {
                const DrawCall& call = projection.drawCalls[k].call;
                if (load ? holds(call.loadIndex, call.loadCount, index) : holds(call.tileIndex, call.tileCount, index)) {
                    (load ? inspector.focusLoadIndex : inspector.focusTileIndex) = int32_t(index);
                    inspector.focus = {p, j, k};
                    inspector.focusRequested = true;
                    return;
                }
            }
        }
    }
}

} // namespace RO64
