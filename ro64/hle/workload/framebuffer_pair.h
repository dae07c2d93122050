// One colour and depth image that a frame draws into, in draw order: its projections with
// their draw calls, the bounds it drew, and the framebuffer operations to carry out around it.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/hle/framebuffers/framebuffer_operation.h"
#include "ro64/hle/workload/projection.h"

namespace RO64 {

class FramebufferPair {
public:
    // Why the pair was finished.
    enum FinishReason : uint32_t {
        NotFinished = 0,
        ColorImageRead = 1,  // a load read its colour image
        DepthImageRead = 2,  // a load read its depth image
        ColorImageChanged = 3,
        DepthImageChanged = 4,
        EndOfFrame = 5,
    };
    // Bit of `flags`: the pair's colour image is the depth image of the pair after it, which
    // this pair cleared.
    static constexpr uint32_t ClearsNextDepth = 1;

    // Empties the pair for reuse, keeping its projections' storage.
    void reset();
    // Opens a projection after the last one.
    uint32_t addProjection(uint32_t transformIndex, uint32_t type);
    bool isLastProjection(uint32_t transformIndex, uint32_t type) const;
    // Appends the entry to the last projection (there must be one) and counts it.
    void addDrawCall(const DrawCallEntry& entry);
    // False only for a pair that holds one rectangle whose blender drops its own colour and
    // blends the blend colour by the framebuffer's alpha, in one of the cycles it uses: a
    // pass over a finished frame, not a frame to show.
    bool isPresentCandidate() const;
    bool hasDepth() const { return depthRead || depthWrite; }
    Projection& lastProjection() { return projections[projectionCount - 1]; }

    uint32_t colorAddress = 0;
    uint8_t colorFmt = 0;
    uint8_t colorSiz = 0;
    uint16_t colorWidth = 0;
    bool colorChanged = false;
    uint32_t depthAddress = 0;
    bool depthChanged = false;
    bool syncNeeded = false;  // its images must be written back to guest memory
    uint32_t displayListAddress = 0;
    uint64_t displayListCounter = 0;
    // Only the first projectionCount entries belong to the frame.
    std::vector<Projection> projections;
    uint32_t projectionCount = 0;
    uint32_t drawCallCount = 0;
    bool depthRead = false;
    bool depthWrite = false;
    bool fillRectanglesOnly = true;
    std::vector<uint32_t> framebufferAddresses;
    std::vector<FramebufferOperation> framebufferOperations;
    std::vector<FramebufferOperation> laterFramebufferOperations;
    uint32_t ditherCounts[4] = {};  // draw calls by RGB dither mode
    FixedRect scissorBounds;
    FixedRect drawnBounds;
    FixedRect depthWriteBounds;
    uint32_t finishReason = NotFinished;
    uint32_t flags = 0;
};

} // namespace RO64
