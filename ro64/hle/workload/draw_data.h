// A frame's draw data: the per-vertex, per-draw and per-record arrays that the display-list
// state appends to and the frame pipeline uploads and reads, with the per-transform lists
// that stay on the host.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/common/math/vector_math.h"
#include "ro64/common/rdp/load_operation.h"
#include "ro64/hle/rsp/transform_group.h"
#include "ro64/hle/workload/call_tile.h"
#include "ro64/hle/workload/material.h"
#include "ro64/shaders/shader_records.h"

namespace RO64 {

// The 29 arrays that carry a per-frame range, by range index.
enum class DrawRange : uint32_t {
    Positions = 0,
    PositionDeltas = 1,
    Texcoords = 2,
    TexcoordDeltas = 3,
    NormalColors = 4,
    ViewProjIndices = 5,
    WorldIndices = 6,
    FogIndices = 7,
    LightIndices = 8,
    LightCounts = 9,
    LookAtIndices = 10,
    FaceIndices = 11,
    VertexModifications = 12,
    RDPParams = 13,
    Materials = 14,
    RenderParams = 15,
    ViewProjTransforms = 16,
    WorldTransforms = 17,
    RDPTiles = 18,
    GPUTiles = 19,
    CallTiles = 20,
    Viewports = 21,
    FogRecords = 22,
    LightRecords = 23,
    LookAtRecords = 24,
    LoadOperations = 25,
    RawPositions = 26,
    RawTexcoords = 27,
    RawColors = 28,
};

constexpr uint32_t DrawRangeCount = 29;

// Element indices: start is where this frame's upload begins, end the element count when the
// frame was closed.
struct DrawDataRange {
    uint64_t start = 0;
    uint64_t end = 0;

    bool operator==(const DrawDataRange&) const = default;
};

// A draw call's material with the word that travels after it.
struct MaterialEntry {
    Material material;
    uint32_t word = 0;
};

struct DrawData {
    // Per vertex.
    std::vector<float> positions;       // 3 per vertex
    std::vector<float> positionDeltas;  // 3 per vertex
    std::vector<float> texcoords;       // 2 per vertex
    std::vector<float> texcoordDeltas;  // 2 per vertex
    std::vector<uint8_t> normalColors;  // 4 per vertex: a colour, or a normal and alpha
    std::vector<uint16_t> viewProjIndices;
    std::vector<uint16_t> worldIndices;
    std::vector<uint16_t> fogIndices;
    std::vector<uint16_t> lightIndices;
    std::vector<uint8_t> lightCounts;
    std::vector<uint16_t> lookAtIndices;
    std::vector<uint32_t> faceIndices;          // 3 per triangle
    std::vector<uint32_t> vertexModifications;  // pairs {vertex × 2 + 0 for XY or 1 for Z, value}
    // Per draw call.
    std::vector<RDPParams> rdpParams;
    std::vector<MaterialEntry> materials;
    std::vector<RenderParams> renderParams;
    // Per transform.
    std::vector<float4x4> viewProjTransforms;
    std::vector<float4x4> worldTransforms;
    // Per call tile.
    std::vector<RDPTile> rdpTiles;
    std::vector<GPUTile> gpuTiles;
    std::vector<CallTile> callTiles;
    // Records that vertices index.
    std::vector<RSPViewport> viewports;
    std::vector<RSPFog> fogRecords;
    std::vector<RSPLight> lightRecords;
    std::vector<RSPLookAt> lookAtRecords;
    std::vector<LoadOperation> loadOperations;
    // Rectangles and raw RDP triangles.
    std::vector<float> rawPositions;  // 4 per vertex
    std::vector<float> rawTexcoords;  // 2 per vertex
    std::vector<float> rawColors;     // 4 per vertex

    // Host only: per vertex.
    std::vector<float4> transformedPositions;
    std::vector<float4> screenPositions;
    // Host only: per view-projection transform.
    std::vector<float4x4> viewTransforms;
    std::vector<float4x4> projTransforms;
    std::vector<uint32_t> viewProjTransformGroupIndices;
    std::vector<uint16_t> viewportOrigins;
    std::vector<uint16_t> viewportClipRatios;  // 4 per projection
    // Host only: per world transform.
    std::vector<uint32_t> worldTransformGroupIndices;
    std::vector<uint32_t> worldTransformSegmentedAddresses;
    std::vector<uint32_t> worldTransformPhysicalAddresses;
    std::vector<uint32_t> worldTransformVertexIndices;  // first vertex
    std::vector<TransformGroup> transformGroups;
    // The wrap period of texture coordinates (s, t); 0 where it is not known.
    float2 texcoordPeriod;

    // Empties every array and puts back the defaults that indices 0 name before the first
    // record of a kind is appended: one viewport and clip ratios, identity transforms, the
    // default transform group.
    void clear();
    // Gives back the storage of every array that holds more than `bytes`, so that one frame far
    // beyond the usual does not keep its size for every frame after it. Call before clear.
    void releaseStorageAbove(uint64_t bytes);
    // The element count of the array of a range.
    uint64_t elementCount(DrawRange range) const;
};

} // namespace RO64
