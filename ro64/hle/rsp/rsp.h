// The emulated state of the geometry microcode as the display lists set it: segments, matrix
// and viewport stacks, lights, look-at vectors, fog, texture state, mode stacks, the 256
// loaded vertices and the extended-command values, with the flags that say which workload
// records must be appended again.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>

#include "ro64/common/math/vector_math.h"
#include "ro64/common/math/viewport.h"
#include "ro64/hle/rsp/transform_group.h"

namespace RO64 {

class State;

// A vertex as loaded from guest memory: 16 bytes in host word order, so the big-endian
// fields lie at these swapped positions.
struct RSPVertex {
    int16_t y = 0;
    int16_t x = 0;
    uint16_t flag = 0;
    int16_t z = 0;
    int16_t t = 0;
    int16_t s = 0;
    uint8_t a = 0;  // colour, or the signed normal x, y, z when lighting is on
    uint8_t b = 0;
    uint8_t g = 0;
    uint8_t r = 0;
};

static_assert(sizeof(RSPVertex) == 16);

// An N64 light record as it lies in guest memory (host word order).
struct RSPLightData {
    uint32_t words[4] = {};
};

struct RSPOtherMode {
    uint32_t low = 0;
    uint32_t high = 0;
};

// G_TEXTURE: the tile and levels that triangles sample, and the coordinate scales in 0.16.
struct RSPTextureState {
    uint8_t tile = 0;
    uint8_t levels = 0;  // the command's field plus one
    uint8_t on = 0;
    uint16_t scaleS = 0;
    uint16_t scaleT = 0;
};

// The detected microcode's values of the constants that handlers compare against.
struct RSPConstants {
    uint32_t cullBoth = 0;
    uint32_t cullFront = 0;
    uint32_t mtxProjection = 0;
    uint32_t mtxLoad = 0;
    uint32_t mtxPush = 0;
    uint32_t shadingSmooth = 0;
};

// A stack of transform groups with the bookkeeping of the last appended group record.
struct TransformGroupStack {
    static constexpr int32_t Capacity = 256;

    std::array<TransformGroup, Capacity> entries;
    int32_t size = 1;
    bool changed = false;
    uint32_t recordIndex = 0;  // index of the last appended group record in the workload

    void reset();
};

// Stack sizes run from 1 to the capacity; the current entry is entry size - 1. Full stacks
// ignore a push and stacks of size 1 ignore a pop.
class RSP {
public:
    static constexpr int32_t ModelViewStackCapacity = 32;
    static constexpr int32_t ProjectionStackCapacity = 16;
    static constexpr int32_t ViewportStackCapacity = 16;
    static constexpr int32_t ModeStackCapacity = 16;
    static constexpr uint32_t VertexCount = 256;
    static constexpr uint32_t LightCount = 8;
    static constexpr uint32_t SegmentCount = 16;
    static constexpr uint16_t ViewportOriginNone = 2048;
    static constexpr uint32_t DefaultOtherModeHigh = 0x00080CFF;
    static constexpr uint32_t DefaultGeometryMode = 0x00800000;

    // Zeroes everything, fills both group stacks with default groups, and resets.
    explicit RSP(State* state);
    RSP(const RSP&) = delete;
    RSP& operator=(const RSP&) = delete;

    // The reset before every graphics task. The cached constants, the NoN flag, the object
    // render mode, the S2DEX object state and the projection addresses are kept.
    void reset();
    // The extended-command state, also reset at every full sync.
    void resetExtended();

    State* state;

    std::array<float4x4, ModelViewStackCapacity> modelViewStack{};
    std::array<uint32_t, ModelViewStackCapacity> modelViewSegmentedAddress{};
    std::array<uint32_t, ModelViewStackCapacity> modelViewPhysicalAddress{};
    int32_t modelViewStackSize = 1;

    // The view part split off the projection, the pure projection, the projection as the
    // microcode has it, and its inverse (computed on demand).
    std::array<float4x4, ProjectionStackCapacity> viewStack{};
    std::array<float4x4, ProjectionStackCapacity> projectionStack{};
    std::array<float4x4, ProjectionStackCapacity> mergedProjectionStack{};
    std::array<float4x4, ProjectionStackCapacity> invMergedProjectionStack{};
    std::array<uint32_t, ProjectionStackCapacity> projectionSegmentedAddress{};
    std::array<uint32_t, ProjectionStackCapacity> projectionPhysicalAddress{};
    int32_t projectionStackSize = 1;

    // Stamped on every processed vertex.
    uint16_t viewProjectionIndex = 0;
    uint16_t worldIndex = 0;
    uint16_t fogIndex = 0;  // 0: no fog, else the fog record index + 1
    uint16_t lightIndex = 0;
    uint16_t texGen = 0;  // bit 0 on, bit 1 linear, bits 2 and up the look-at index
    uint8_t lightCount = 0;

    bool projectionChanged = false;
    bool invMergedProjectionValid = false;
    bool viewportChanged = false;

    float4x4 modelViewProjection{};
    bool modelViewProjectionChanged = false;
    bool modelViewProjectionForced = false;  // written directly; the stacks do not produce it

    int32_t projectionIndex = -1;  // of the current projection in the current pair; -1 none

    std::array<Viewport, ViewportStackCapacity> viewportStack{};
    int32_t viewportStackSize = 1;
    int16_t clipRatios[4] = {1, 1, -1, -1};  // left, top, right, bottom

    std::array<RSPVertex, VertexCount> vertices{};
    std::array<uint32_t, VertexCount> vertexIndices{};  // workload vertex of each slot
    std::bitset<VertexCount> usedVertices;              // slots a triangle used since loading

    std::array<RSPLightData, LightCount> lights{};
    uint32_t numLights = 0;
    uint32_t fogRecordIndex = 0;
    uint32_t lightRecordIndex = 0;
    uint32_t lightRecordCount = 0;  // lights + 1 (the ambient light)
    uint32_t lookAtRecordIndex = 0;
    uint32_t vertexColorBase = 0;  // F3DPD colour table, translated

    bool fogChanged = false;
    bool lightsChanged = false;
    bool lookAtChanged = false;
    float3 lookAt[2];  // X, then Y direction

    std::array<RSPOtherMode, ModeStackCapacity> otherModeStack{};
    int32_t otherModeStackSize = 1;
    std::array<uint32_t, ModeStackCapacity> geometryModeStack{};
    int32_t geometryModeStackSize = 1;

    RSPTextureState texture;
    uint32_t objRenderMode = 0;  // S2DEX
    float fogMultiplier = 0.0f;
    float fogOffset = 0.0f;
    bool NoN = false;  // the microcode does no near clipping
    RSPConstants constants;
    std::array<uint32_t, SegmentCount> segments{};

    // S2DEX object state.
    std::array<uint8_t, 256> objectData{};
    std::array<uint32_t, 4> objectLoadStatus{};

    uint16_t viewportAlignOrigin = ViewportOriginNone;
    int16_t viewportOffsetX = 0;
    int16_t viewportOffsetY = 0;
    std::array<uint16_t, ViewportStackCapacity> viewportOriginStack{};

    uint8_t vertexTestMode = 0;  // 0 none, 1 test, 2 repeat
    uint32_t vertexTestIndex = 0;

    TransformGroupStack modelViewGroups;
    TransformGroupStack projectionGroups;

    // Game-supplied transforms that move part of the modelview into the view.
    float4x4 extendedViewMatrix{};
    float4x4 extendedProjectionMatrix{};
    float4x4 extendedViewProjectionMatrix{};
    float3x3 extendedRotation;  // the first three rows of the view-projection product
    float4x4 invExtendedViewMatrix{};
    float4x4 invExtendedProjectionMatrix{};
    float4x4 invExtendedViewProjectionMatrix{};

    uint32_t vertexAttributeSource[2] = {};  // segmented
    uint32_t vertexAttributeBase[2] = {};    // segmented
    bool vertexAttributeEnabled[2] = {};
    bool forceBranch = false;
};

} // namespace RO64
