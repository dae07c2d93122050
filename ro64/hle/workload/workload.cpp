#include "ro64/hle/workload/workload.h"

namespace RO64 {

namespace {

// Storage that one frame may leave to the next frame of its ring slot: an array (or GPU
// buffer) that grew past this is given back when the slot is reused, and so are pairs and
// projections past these counts. A game's frame stays well below: 8 MiB hold 700,000 vertex
// positions or 18,000 draw calls of one projection.
constexpr uint64_t KeptBytes = 8 << 20;
constexpr size_t KeptPairs = 64;
constexpr size_t KeptProjections = 64;

template <typename T> void releaseAbove(std::vector<T>& array) {
    if (uint64_t(array.capacity()) * sizeof(T) > KeptBytes) {
        std::vector<T>().swap(array);
    }
}

} // namespace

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

void Workload::releaseExcessStorage() {
    drawData.releaseStorageAbove(KeptBytes);
    releaseAbove(messages);
    releaseAbove(drawCallGroups);
    releaseAbove(pointLights);
    releaseAbove(transformIdMap);
    releaseAbove(zeroIdTransforms);
    ramSnapshots.releaseStorageAbove(KeptBytes);
    if (framebufferPairs.size() > KeptPairs) {
        framebufferPairs.resize(KeptPairs);
        framebufferPairs.shrink_to_fit();
    }
    for (FramebufferPair& pair : framebufferPairs) {
        if (pair.projections.size() > KeptProjections) {
            pair.projections.resize(KeptProjections);
            pair.projections.shrink_to_fit();
        }
        for (Projection& projection : pair.projections) {
            releaseAbove(projection.drawCalls);
            releaseAbove(projection.lightRecords);
            releaseAbove(projection.directionalLights);
            releaseAbove(projection.directionalLightScratch);
        }
        releaseAbove(pair.framebufferAddresses);
        releaseAbove(pair.framebufferOperations);
        releaseAbove(pair.laterFramebufferOperations);
    }
    // The frame that used the GPU copies is done with them: the slot was handed back.
    for (BufferPair& buffers : drawBuffers) {
        if (buffers.allocatedSize > KeptBytes) {
            buffers = BufferPair();
        }
    }
    for (OutputBuffer& output : outputBuffers) {
        if (output.capacity > KeptBytes) {
            output = OutputBuffer();
        }
    }
    texturePool.destroyIdle(1);
}

void Workload::reset() {
    releaseExcessStorage();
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
