/*
 * Collects the projections and draw calls of one pair and keeps running facts about them.
 * addProjection opens a slot, addDrawCall fills the newest one and updates the flags and counts,
 * and isPresentCandidate reads the result. Slots are reused across resets, so projectionCount, not
 * the vector's size, tells which ones are live.
 */
#include "ro64/hle/workload/framebuffer_pair.h"

#include "ro64/hle/rdp/blender_analysis.h"

namespace RO64 {

void FramebufferPair::reset() {
    colorChanged = false;
    depthChanged = false;
    syncNeeded = false;
    finishReason = NotFinished;
    displayListAddress = 0;
    displayListCounter = 0;
    projectionCount = 0;
    drawCallCount = 0;
    depthRead = false;
    depthWrite = false;
    // Starts true because addDrawCall can only turn it false; a pair without draw calls therefore
    // reads true.
    fillRectanglesOnly = true;
    for (uint32_t& count : ditherCounts) {
        count = 0;
    }
    framebufferAddresses.clear();
    framebufferOperations.clear();
    laterFramebufferOperations.clear();
    scissorBounds.reset();
    drawnBounds.reset();
    depthWriteBounds.reset();
    flags = 0;
}

uint32_t FramebufferPair::addProjection(uint32_t transformIndex, uint32_t type) {
    if (projectionCount == projections.size()) {
        projections.emplace_back();
    }
    Projection& projection = projections[projectionCount];
    // A reused slot still holds the draw calls and bounds of its earlier use until this reset.
    projection.reset();
    projection.type = type;
    projection.transformIndex = transformIndex;
    return projectionCount++;
}

bool FramebufferPair::isLastProjection(uint32_t transformIndex, uint32_t type) const {
    if (projectionCount == 0) {
        return false;
    }
    const Projection& last = projections[projectionCount - 1];
    return last.transformIndex == transformIndex && last.type == type;
}

void FramebufferPair::addDrawCall(const DrawCallEntry& entry) {
    Projection& projection = lastProjection();
    projection.addDrawCall(entry);
    const uint32_t otherModeL = entry.call.otherModeL();
    // Bit 0x10 is the depth compare and 0x20 the depth update; one draw with the bit sets the flag
    // until reset.
    depthRead = depthRead || (otherModeL & 0x10u) != 0;
    depthWrite = depthWrite || (otherModeL & 0x20u) != 0;
    // Cycle type 3 is fill mode.
    fillRectanglesOnly = fillRectanglesOnly && projection.type == Projection::Rectangle && entry.call.cycleType() == 3;
    drawCallCount++;
    ditherCounts[(entry.call.otherModeH() >> 6) & 3u]++;
}

bool FramebufferPair::isPresentCandidate() const {
    // An empty pair also returns true here.
    if (drawCallCount != 1) {
        return true;
    }
    const Projection* projection = nullptr;
    // Projections can be empty, so this looks for the one that holds the single call.
    for (uint32_t i = 0; i < projectionCount && projection == nullptr; i++) {
        if (projections[i].drawCallCount > 0) {
            projection = &projections[i];
        }
    }
    if (projection == nullptr || projection->type != Projection::Rectangle) {
        return true;
    }
    const uint64_t otherMode = projection->drawCalls[0].call.otherMode;
    const int cycles = blenderExaminedCycles(otherMode);
    for (int c = 0; c < cycles; c++) {
        const BlenderCycle fields = blenderCycle(uint32_t(otherMode), c);
        // A 3 is zero, M 2 the blend colour and B 1 the framebuffer's alpha; one matching cycle is
        // enough.
        if (fields.A == 3 && fields.M == 2 && fields.B == 1) {
            return false;
        }
    }
    return true;
}

} // namespace RO64
