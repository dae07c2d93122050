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
#include "ro64/hle/gbi/display_list.h"
#include "ro64/hle/rsp/transform_group.h"

namespace RO64 {

class State;
class Workload;
struct DrawData;
struct GBI;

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
    // Caches the values of the detected microcode: its NoN flag and the six constants that
    // the handlers compare against (a constant the record lacks reads as 0 and is added).
    void setGBI(GBI& gbi);

    // Segmented addresses: the segment number in bits 24 to 27 and a 24-bit offset. The
    // result is 8-byte aligned, except for an absolute address under extended RDRAM.
    uint32_t fromSegmented(uint32_t address) const;
    uint32_t fromSegmentedUnaligned(uint32_t address) const;
    // A segment index above 15 names no segment and is ignored.
    void setSegment(uint32_t index, uint32_t address);

    void setGeometryMode(uint32_t bits);
    void clearGeometryMode(uint32_t bits);
    void modifyGeometryMode(uint32_t keep, uint32_t set);
    void pushGeometryMode();
    void popGeometryMode();
    uint32_t geometryMode() const { return geometryModeStack[size_t(geometryModeStackSize - 1)]; }
    void setOtherMode(uint32_t high, uint32_t low);
    // Replace `length` bits at `shift` of the high (or low) word by `data`. The mask is formed
    // in 64 bits, so that a length of 32 covers the whole word; data bits outside the mask are
    // ORed in as they are.
    void setOtherModeH(uint32_t length, uint32_t shift, uint32_t data);
    void setOtherModeL(uint32_t length, uint32_t shift, uint32_t data);
    void pushOtherMode();
    void popOtherMode();
    const RSPOtherMode& otherMode() const { return otherModeStack[size_t(otherModeStackSize - 1)]; }
    void setTexture(uint8_t tile, uint8_t level, uint8_t on, uint16_t scaleS, uint16_t scaleT);

    // Lights live in eight records; an index above 7 is ignored and a count above 7 (an older
    // microcode's zero count word gives 0xFF) is taken as 7, so that the count plus the
    // ambient light never passes the records.
    void setLight(uint8_t index, uint32_t address);
    void setLightColor(uint8_t index, uint32_t color);
    void setLightCount(uint8_t count);
    // Index 1 sets the Y direction, any other the X direction. A zero direction stays zero.
    void setLookAt(uint8_t index, uint32_t address);
    void setLookAtDefaults(float3 x, float3 y);
    void setFog(int16_t multiplier, int16_t offset);
    void setClipRatio(int16_t ratio);
    // An index above 3 is ignored.
    void setClipRatioComponent(uint8_t index, int16_t value);

    // Reads the viewport record at the address into the top of the stack, placing x by the
    // stored alignment origin and offsets.
    void setViewport(uint32_t address);
    void setViewportAligned(uint32_t address, uint16_t origin, int16_t offsetX, int16_t offsetY);
    void setViewportAlign(uint16_t origin, int16_t offsetX, int16_t offsetY);
    void pushViewport();
    void popViewport();
    const Viewport& viewport() const { return viewportStack[size_t(viewportStackSize - 1)]; }

    void setVertexColorBasePD(uint32_t address);
    void setColorImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    void setDepthImage(uint32_t address);
    void setTextureImage(uint8_t fmt, uint8_t siz, uint16_t width, uint32_t address);
    // A change closes the open draw call first.
    void setNoN(bool value);
    void setObjRenderMode(uint32_t mode);
    void setForceBranch(bool value) { forceBranch = value; }

    // Matrices. Loads and pops only mark what changed; the records are appended by the next
    // vertex load or triangle.
    void matrix(uint32_t address, uint8_t params);
    void matrixFloat(uint32_t address, uint8_t params);
    void applyMatrix(const float4x4& m, uint32_t address, uint8_t params);
    void forceMatrix(uint32_t address);
    // Writes two halves of two consecutive elements of the MVP, the projection or the
    // modelview. An offset that would name a seventeenth element writes only the sixteenth.
    void modifyMatrix(uint16_t offset, uint32_t value);
    void popMatrix(uint32_t count);
    void pushProjectionMatrix();
    void popProjectionMatrix();
    void computeModelViewProjection();
    void setModelViewProjectionChanged(bool changed) { modelViewProjectionChanged = changed; }
    // 1 (perspective) or 2 (orthographic), from the projection estimate.
    uint32_t getCurrentProjectionType() const;
    // Appends the projection's transforms when they changed, and opens a projection of the
    // type in the current framebuffer pair.
    void addCurrentProjection(uint32_t type);
    void setExtendedViewMatrix(uint32_t address);
    void setExtendedProjectionMatrix(uint32_t address);
    // `group.id` is the group's id, or with `edit` the segmented address of the matrix whose
    // recorded groups are edited.
    void setTransformGroup(const TransformGroup& group, bool push, bool projection, bool edit);
    void popMatrixExtended(uint8_t count, bool projection);

    // Vertices. Nothing is loaded when the first slot is 256 or more or the run passes slot 255.
    void setVertex(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setVertexPD(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setVertexExtended(uint32_t address, uint32_t count, uint32_t firstSlot);
    void setVertexAttributeSource(bool enabled, uint8_t slot, uint32_t source, uint32_t base);
    // Changes one field of the workload vertex of a slot, copying it first when a triangle
    // already used it.
    void modifyVertex(uint16_t slot, int16_t offset, uint32_t value);

    // Triangles, by slots (or, with raw, by workload vertex indices). A slot outside the 256,
    // or one that maps to no vertex of the workload being written (after a full sync the
    // slots still hold an earlier workload's indices), skips the triangle.
    void drawIndexedTri(uint32_t a, uint32_t b, uint32_t c);
    void drawIndexedTriImpl(uint32_t a, uint32_t b, uint32_t c, bool raw);
    void vertexTest(uint8_t slot);
    void vertexTestRepeat();
    // Conditional branches: when taken, the cursor moves to the command before the target, so
    // that the interpreter's step lands on it. A slot without a vertex of this workload does
    // not branch.
    void branchZ(uint32_t address, uint16_t slot, uint32_t z, DisplayList** cursor);
    void branchW(uint32_t address, uint16_t slot, uint32_t w, DisplayList** cursor);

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

private:
    // Source vertex sizes of the three formats.
    static constexpr uint32_t StandardStride = 16;
    static constexpr uint32_t PDStride = 12;
    static constexpr uint32_t ExtendedStride = 24;

    // The segment translation with the alignment of the caller's records.
    uint32_t fromSegmentedMasked(uint32_t address, uint32_t mask) const;
    static bool slotRunFits(uint32_t count, uint32_t firstSlot) {
        return firstSlot < VertexCount && count <= VertexCount - firstSlot;
    }
    // One algorithm for the three formats: the records that changed, then the slots' vertices.
    void processVertices(uint32_t address, uint32_t firstSlot, uint32_t endSlot, uint32_t stride, bool extended);
    void appendChangedRecords(Workload& workload, uint32_t geometryMode);
    void overrideVertexAttributes(Workload& workload, uint32_t slot, uint32_t address, uint32_t count, uint32_t base,
                                  uint32_t stride);
    void setExtendedMatrix(uint32_t address, float4x4& target, float4x4& inverse);
    // The workload vertex of a slot, or false when the slot names none of this workload.
    bool workloadVertex(uint32_t slot, uint32_t& index);
    template <typename Test> void branchOnVertex(uint32_t address, uint16_t slot, DisplayList** cursor, Test test);
    void takeBranch(uint32_t address, DisplayList** cursor);
};

} // namespace RO64
