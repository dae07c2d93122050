// An immediate-mode 3D overlay: drawing operations push points, lines and triangles into
// per-layer vertex arrays with state from a set of stacks; at the end of each frame the
// context turns them into draw lists, sorting by depth the primitives that asked for it.
//
// One context exists for the whole process and is the current one from start-up. It is used
// by one thread at a time (the display-list thread, inside the inspector's frame lock); the
// sort's scratch lists are process-wide and unlocked for the same reason.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

class Overlay3DContext {
public:
    enum PrimitiveKind : uint32_t { Triangles = 0, Lines = 1, Points = 2, NoPrimitive = 3 };
    static constexpr uint32_t KindCount = 3;
    static constexpr uint32_t KeyCount = 5;
    static constexpr uint32_t CullPlaneCount = 6;

    struct Vertex {
        float3 position;
        uint8_t attributes[8] = {};
    };
    static_assert(sizeof(Vertex) == 20);

    struct DrawList {
        uint32_t layerId = 0;
        uint32_t kind = Triangles;
        const Vertex* vertices = nullptr;
        uint32_t vertexCount = 0;
    };

    struct TextEntry {
        float3 position;
        uint32_t color = 0xFFFFFFFF;
        std::string text;
    };

    struct TextDrawList {
        uint32_t layerId = 0;
        const TextEntry* entries = nullptr;
        uint32_t entryCount = 0;
    };

    // What the host sets before each frame.
    struct HostInputs {
        uint8_t keysDown[KeyCount] = {};
        // A plane whose fourth component is infinite is not in use.
        float4 cullPlanes[CullPlaneCount] = {float4(INFINITY), float4(INFINITY), float4(INFINITY),
                                             float4(INFINITY), float4(INFINITY), float4(INFINITY)};
        float3 viewOrigin;     // depths are measured from here
        float3 viewDirection;  // normalised every frame
        bool skipFirstPlane = false;
    };

    // The mode that keys select, and the interaction state that a mode change resets.
    struct ModeState {
        bool flag = false;  // toggled by key 1
        uint32_t mode = 0;  // key 4: 0, key 2: 1, key 3: 2
        uint32_t hotId = 0;
        uint32_t activeId = 0;
        uint64_t interactionId = 0;
        float hotDepth = 3.40282347e+38f;  // the largest finite float
    };

    // With its first layer, identifier 0, selected.
    Overlay3DContext();
    Overlay3DContext(const Overlay3DContext&) = delete;
    Overlay3DContext& operator=(const Overlay3DContext&) = delete;

    // The context that the overlay's operations use; the process-wide one unless replaced.
    static Overlay3DContext& current();
    static void setCurrent(Overlay3DContext& context);

    // Selects the layer with this identifier, creating it when new.
    void pushLayer(uint32_t id);
    // Empties last frame's primitives and lists, and takes the host's inputs.
    void newFrame();
    // Builds the draw lists: unsorted arrays in layer and kind order, then each layer's
    // sorted primitives deepest first.
    void endFrame();

    HostInputs host;
    const ModeState& modeState() const { return modeState_; }
    const std::vector<DrawList>& drawLists() const { return drawLists_; }
    const std::vector<TextDrawList>& textDrawLists() const { return textDrawLists_; }
    std::span<const float4> activeCullPlanes() const { return {activeCullPlanes_.data(), activeCullPlaneCount_}; }
    uint32_t layerCount() const { return uint32_t(layerIds_.size()); }
    uint32_t currentLayer() const { return currentLayer_; }

private:
    friend struct Overlay3DContextTestAccess;

    void sortLayers();
    void sortLayer(uint32_t layer);
    void resetInteraction();

    ModeState modeState_;
    // State for the drawing operations, each with its initial entry.
    std::vector<uint32_t> colorStack_;
    std::vector<float> alphaStack_;
    std::vector<float> sizeStack_;
    std::vector<bool> sortingStack_;
    std::vector<float4x4> matrixStack_;
    std::vector<uint32_t> idStack_;
    std::vector<uint32_t> layerIdStack_;
    // Vertex arrays at layer × 3 + kind.
    std::vector<std::vector<Vertex>> unsortedVertices_;
    std::vector<std::vector<Vertex>> sortedVertices_;
    std::vector<uint32_t> layerIds_;  // by layer index
    uint32_t currentLayer_ = 0;
    std::vector<DrawList> drawLists_;
    bool sortedThisFrame_ = false;
    bool endFrameCalled_ = false;
    std::vector<std::vector<TextEntry>> textLists_;  // by layer index
    std::vector<TextDrawList> textDrawLists_;
    uint32_t primitiveKind_ = NoPrimitive;
    uint32_t primitiveCounter_ = 0;
    uint8_t keysDown_[KeyCount] = {};
    uint8_t previousKeysDown_[KeyCount] = {};
    std::array<float4, CullPlaneCount> activeCullPlanes_{};
    uint32_t activeCullPlaneCount_ = 0;
};

} // namespace RO64
