// Triangle assembly and the branch commands: slots turned into face indices of the open draw
// call, with the projection, texture state, tile bounds and pair bounds that each triangle
// brings; the vertex tests; and the branches on a loaded vertex's depth or w.
#include <algorithm>
#include <utility>

#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rdp/screen_bounds.h"
#include "ro64/hle/rsp/rsp.h"
#include "ro64/hle/state/enhancement_configuration.h"
#include "ro64/hle/state/state.h"
#include "ro64/hle/workload/workload_queue.h"

namespace RO64 {

namespace {

constexpr uint32_t DepthUpdateMode = 0x20;  // other mode L: Z update

// The screen rectangle of a triangle in 10.2, or null when a position is not finite (a vertex
// with w = 0).
FixedRect triangleRect(const float4* positions[3]) {
    FixedRect rect;
    for (int i = 0; i < 3; i++) {
        if (!extendScreenBounds(rect, positions[i]->x, positions[i]->y)) {
            return FixedRect();
        }
    }
    return rect;
}

} // namespace

void RSP::drawIndexedTri(uint32_t a, uint32_t b, uint32_t c) { drawIndexedTriImpl(a, b, c, false); }

void RSP::drawIndexedTriImpl(uint32_t a, uint32_t b, uint32_t c, bool raw) {
    const uint32_t gm = geometryMode();
    const uint32_t cull = gm & constants.cullBoth;
    if (cull == constants.cullBoth) {
        return;
    }

    // Resolve the vertices before anything is recorded: a triangle whose slots name no vertex
    // of this workload is skipped whole.
    const uint32_t slots[3] = {a, b, c};
    uint32_t indices[3];
    for (int i = 0; i < 3; i++) {
        if (raw) {
            indices[i] = slots[i];
            if (indices[i] >= state->writeWorkload().drawData.worldIndices.size()) {
                return;
            }
        } else if (!workloadVertex(slots[i], indices[i])) {
            return;
        }
    }

    RDP& rdp = *state->rdp;
    rdp.checkFramebufferPair();
    const uint32_t type = getCurrentProjectionType();
    if (!state->writeWorkload().currentFramebufferPair().isLastProjection(viewProjectionIndex, type)) {
        state->flushDrawCall();
        addCurrentProjection(type);
    }

    DrawCall& call = state->drawCall;
    if (call.textureOn != texture.on || call.textureTile != texture.tile || call.textureLevels != texture.levels) {
        call.textureOn = texture.on;
        call.textureTile = texture.tile;
        call.textureLevels = texture.levels;
        state->updateDrawStatusAttribute(DrawAttribute::Texture);
    }
    if (state->flushIfDrawStatusChanged()) {
        state->updateDrawStatus();
    }

    if (cull == constants.cullFront) {
        std::swap(indices[0], indices[2]);
    }
    if (!raw) {
        for (uint32_t slot : slots) {
            usedVertices.set(slot);
        }
    }

    Workload& workload = state->writeWorkload();
    DrawData& data = workload.drawData;
    for (uint32_t v : indices) {
        rdp.extendTileBounds(data.texcoords[v * 2], data.texcoords[v * 2 + 1]);
        data.faceIndices.push_back(v);
        const uint16_t transform = data.worldIndices[v];
        call.minTransformIndex = std::min(call.minTransformIndex, transform);
        call.maxTransformIndex = std::max(call.maxTransformIndex, transform);
    }

    // With a cull bit set, a triangle that faces away counts toward no bounds.
    const float4* positions[3] = {&data.screenPositions[indices[0]], &data.screenPositions[indices[1]],
                                  &data.screenPositions[indices[2]]};
    bool counts = true;
    if (cull != 0) {
        const float e1x = positions[1]->x - positions[0]->x;
        const float e1y = positions[1]->y - positions[0]->y;
        const float e2x = positions[2]->x - positions[0]->x;
        const float e2y = positions[2]->y - positions[0]->y;
        counts = e1y * e2x - e1x * e2y >= 0.0f;
    }
    const FixedRect& scissor = rdp.scissor.top();
    if (counts && !scissor.isNull()) {
        FramebufferPair& pair = workload.currentFramebufferPair();
        pair.scissorBounds.merge(scissor);
        const FixedRect viewportRect = FixedRect::fromViewport(viewport(), clipRatios);
        const FixedRect area = viewportRect.intersection(scissor.intersection(triangleRect(positions)));
        if (!area.isNull()) {
            pair.drawnBounds.merge(area);
            if ((otherMode().low & DepthUpdateMode) != 0) {
                pair.depthWriteBounds.merge(area);
            }
        }
    }
    call.triangleCount++;
}

void RSP::vertexTest(uint8_t slot) {
    // Marked before and after, so that the degenerate triangle is a draw call of its own.
    vertexTestMode = 1;
    vertexTestIndex = vertexIndices[slot];
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTriImpl(slot, slot, slot, false);
    vertexTestMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::vertexTestRepeat() {
    vertexTestMode = 2;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
    drawIndexedTriImpl(vertexTestIndex, vertexTestIndex, vertexTestIndex, true);
    vertexTestMode = 0;
    state->updateDrawStatusAttribute(DrawAttribute::Extended);
}

void RSP::branchZ(uint32_t address, uint16_t slot, uint32_t z, DisplayList** cursor) {
    branchOnVertex(address, slot, cursor, [z](const DrawData& data, uint32_t v) {
        return float(z) * (1.0f / 65536.0f) > data.screenPositions[v].z * 1024.0f;
    });
}

void RSP::branchW(uint32_t address, uint16_t slot, uint32_t w, DisplayList** cursor) {
    branchOnVertex(address, slot, cursor,
                   [w](const DrawData& data, uint32_t v) { return float(w) > data.transformedPositions[v].w; });
}

template <typename Test> void RSP::branchOnVertex(uint32_t address, uint16_t slot, DisplayList** cursor, Test test) {
    if (slot >= VertexCount) {
        return;
    }
    // "Force Branch" takes every branch without reading a vertex.
    if (!state->ext.enhancementConfig->f3dex.forceBranch && !forceBranch) {
        uint32_t v = 0;
        if (!workloadVertex(slot, v) || !test(state->writeWorkload().drawData, v)) {
            return;
        }
    }
    takeBranch(address, cursor);
}

void RSP::takeBranch(uint32_t address, DisplayList** cursor) {
    uint8_t* target = state->fromRDRAM(fromSegmented(address), sizeof(DisplayList));
    if (target != nullptr) {
        // The interpreter steps to the next command after the handler returns.
        *cursor = reinterpret_cast<DisplayList*>(target) - 1;
    }
}

} // namespace RO64
