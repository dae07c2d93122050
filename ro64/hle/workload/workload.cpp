#include "ro64/hle/workload/workload.h"

namespace RO64 {

Workload::Workload() { reset(); }

bool Workload::addFramebufferPair(uint32_t colorAddress, uint8_t colorFmt, uint8_t colorSiz, uint16_t colorWidth,
                                  uint32_t depthAddress) {
    bool added = false;
    FramebufferPair* last = framebufferPairCount > 0 ? &framebufferPairs[framebufferPairCount - 1] : nullptr;
    const bool reusable = last != nullptr && last->drawCallCount == 0 && last->framebufferOperations.empty() &&
                          last->laterFramebufferOperations.empty();
    if (!reusable) {
        framebufferPairCount++;
        if (framebufferPairs.size() < framebufferPairCount) {
            if (framebufferPairs.capacity() < framebufferPairCount) {
                framebufferPairs.reserve(size_t(framebufferPairCount) * 2);
            }
            framebufferPairs.resize(framebufferPairCount);
        }
        added = true;
    } else if (finishedPairCount >= framebufferPairCount) {
        // The pair was finished empty and now draws again: it must be finished once more.
        finishedPairCount = framebufferPairCount - 1;
    }
    FramebufferPair& pair = framebufferPairs[framebufferPairCount - 1];
    pair.reset();
    pair.colorAddress = colorAddress;
    pair.colorFmt = colorFmt;
    pair.colorSiz = colorSiz;
    pair.colorWidth = colorWidth;
    pair.depthAddress = depthAddress;
    return added;
}

void Workload::reset() {
    resolutionScale = 1.0f;
    frameNumber = 0;
    framebufferPairCount = 0;
    finishedPairCount = 0;
    drawCallCount = 0;
    pipelineCounter = 0;
    id = 0;
    outputIndexCount = 0;
    countedLoadOperations = 0;
    messages.clear();
    drawCallGroups.clear();
    pointLights.clear();
    texturePool.releaseAll();
    ramSnapshots.clear();
    transformAddressMap.clear();
    transformIdMap.clear();
    zeroIdTransforms.clear();
    if (framebufferPairs.empty()) {
        framebufferPairs.resize(1);
    }
    framebufferPairs[0].reset();
    clearDrawData();
    drawRanges.fill(DrawDataRange());
    clearOutputMarksFirst();
    clearOutputMarksSecond();
}

void Workload::resetForFrame(uint64_t frame) {
    reset();
    frameNumber = frame;
}

void Workload::storeDrawDataSizes() {
    for (uint32_t range = 0; range < DrawRangeCount; range++) {
        drawRanges[range].end = drawData.elementCount(DrawRange(range));
    }
}

void Workload::saveDrawDataStarts() {
    for (DrawDataRange& range : drawRanges) {
        range.start = range.end;
    }
}

void Workload::clearOutputMarksFirst() {
    for (uint32_t i = 0; i < 3; i++) {
        outputBuffers[i].runningOffset = 0;
    }
}

void Workload::clearOutputMarksSecond() {
    for (uint32_t i = 3; i < 6; i++) {
        outputBuffers[i].runningOffset = 0;
    }
}

} // namespace RO64
