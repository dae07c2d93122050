// The push constants of the vertex passes, which finish the RSP's vertex work on the GPU: the
// process, modify, world and smooth-normal passes and the vertex depth test. The programs read
// these layouts, so they are fixed.
#pragma once

#include <cstdint>

namespace RO64 {

// Vertices [vertexStart, vertexStart + vertexCount) at the rendered frame's interpolation
// weights (0 the previous workload, 1 the current one).
struct RSPProcessCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPProcessCB) == 16);

// The number of {vertex × 2 + field, value} entries of the position-modify list.
struct RSPModifyCB {
    uint32_t modifyCount = 0;
};
static_assert(sizeof(RSPModifyCB) == 4);

struct RSPWorldCB {
    uint32_t vertexStart = 0;
    uint32_t vertexCount = 0;
    float prevFrameWeight = 0.0f;
    float curFrameWeight = 1.0f;
};
static_assert(sizeof(RSPWorldCB) == 16);

struct RSPSmoothNormalCB {
    uint32_t indexStart = 0;
    uint32_t indexCount = 0;
};
static_assert(sizeof(RSPSmoothNormalCB) == 8);

// One test group: the test vertex, and the group's indices copied from the face-index buffer
// into the vertex-test index buffer when it passes.
struct RSPVertexTestZCB {
    float resolutionScale[2] = {1.0f, 1.0f};
    uint32_t vertexIndex = 0;
    uint32_t srcIndexStart = 0;
    uint32_t dstIndexStart = 0;
    uint32_t indexCount = 0;
};
static_assert(sizeof(RSPVertexTestZCB) == 24);

} // namespace RO64
