/*
 * Keeps the overlay's per-layer vertex and text arrays and turns them into draw lists once per
 * frame. The host fills in its inputs and calls newFrame, which empties the arrays and works out
 * key presses, cull planes and mode; primitives are then added, and endFrame builds the lists.
 * Unsorted primitives of all layers come first, then each layer's sorted ones. The lists point
 * into the arrays instead of copying, so they hold only until those arrays change or the next
 * newFrame clears them.
 */
#include "ro64/tools/overlay_3d_context.h"

#include <algorithm>

#include "ro64/common/math/matrix_builders.h"

namespace RO64 {

namespace {

constexpr size_t InitialCapacity = 8;
// Indexed by PrimitiveKind: triangles, lines, points.
constexpr uint32_t VerticesPerPrimitive[Overlay3DContext::KindCount] = {3, 2, 1};
constexpr uint32_t FnvOffsetBasis = 0x811c9dc5;

// Created before main and current from then on.
Overlay3DContext processContext;
Overlay3DContext* currentContext = &processContext;

// A primitive of a sorted array by its index, with its depth.
struct DepthEntry {
    float depth;
    uint32_t primitive;
};

// Scratch of the sort, kept between frames.
struct SortScratch {
    std::vector<DepthEntry> entries[Overlay3DContext::KindCount];
    std::vector<Overlay3DContext::Vertex> vertices;
};

// Shared by all contexts, so that the buffers' capacity is reused from one layer and frame to the
// next.
SortScratch& sortScratch() {
    static SortScratch scratch;
    return scratch;
}

// Gives each state stack a bottom entry, so there is a value to read before anything is pushed.
template <typename T> std::vector<T> stackWith(T initial) {
    std::vector<T> stack;
    stack.reserve(InitialCapacity);
    stack.push_back(initial);
    return stack;
}

// True only in the frame where the key goes down; a held key does not count again.
bool pressed(const uint8_t (&now)[Overlay3DContext::KeyCount], const uint8_t (&before)[Overlay3DContext::KeyCount],
             uint32_t key) {
    return now[key] != 0 && before[key] == 0;
}

} // namespace

Overlay3DContext::Overlay3DContext()
    : colorStack_(stackWith<uint32_t>(0xFFFFFFFF)), alphaStack_(stackWith(1.0f)), sizeStack_(stackWith(1.0f)),
      sortingStack_(stackWith(false)), matrixStack_(stackWith(identityMatrix4())), idStack_(stackWith(FnvOffsetBasis)) {
    layerIdStack_.reserve(InitialCapacity);
    pushLayer(0);
}

Overlay3DContext& Overlay3DContext::current() { return *currentContext; }

void Overlay3DContext::setCurrent(Overlay3DContext& context) { currentContext = &context; }

// The identifier goes on the stack even when its layer exists already, while currentLayer_ holds
// the layer's index, not its identifier. A new layer appends three arrays to both vertex sets, one
// per kind, which keeps the layer × 3 + kind indexing true.
void Overlay3DContext::pushLayer(uint32_t id) {
    layerIdStack_.push_back(id);
    const auto found = std::find(layerIds_.begin(), layerIds_.end(), id);
    if (found != layerIds_.end()) {
        currentLayer_ = uint32_t(found - layerIds_.begin());
        return;
    }
    layerIds_.push_back(id);
    for (uint32_t kind = 0; kind < KindCount; ++kind) {
        unsortedVertices_.emplace_back().reserve(InitialCapacity);
        sortedVertices_.emplace_back().reserve(InitialCapacity);
    }
    textLists_.emplace_back();
    currentLayer_ = uint32_t(layerIds_.size() - 1);
}

void Overlay3DContext::newFrame() {
    primitiveKind_ = NoPrimitive;
    primitiveCounter_ = 0;
    // Only the contents go: layers, their indices and the arrays' capacity carry over to the next
    // frame.
    for (std::vector<Vertex>& vertices : unsortedVertices_) {
        vertices.clear();
    }
    for (std::vector<Vertex>& vertices : sortedVertices_) {
        vertices.clear();
    }
    drawLists_.clear();
    for (std::vector<TextEntry>& texts : textLists_) {
        texts.clear();
    }
    textDrawLists_.clear();
    sortedThisFrame_ = false;
    endFrameCalled_ = false;

    // The direction starts as zero, which has no direction to keep.
    const float directionLength = length(host.viewDirection);
    if (directionLength > 0.0f) {
        host.viewDirection /= directionLength;
    }

    // The old state has to be saved before the host's keys replace it, or no press would ever be
    // seen.
    std::copy(std::begin(keysDown_), std::end(keysDown_), previousKeysDown_);
    std::copy(std::begin(host.keysDown), std::end(host.keysDown), keysDown_);

    activeCullPlaneCount_ = 0;
    // Packs the planes in use to the front: if only planes 0 and 3 are finite, they land in slots
    // 0 and 1 and the count is 2. The comparison is also false for NaN, so such a plane is dropped
    // too.
    for (uint32_t i = host.skipFirstPlane ? 1 : 0; i < CullPlaneCount; ++i) {
        if (std::fabs(host.cullPlanes[i].w) < INFINITY) {
            activeCullPlanes_[activeCullPlaneCount_++] = host.cullPlanes[i];
        }
    }

    // Keys 4, 2 and 3 select modes 0, 1 and 2, the first of them that was pressed winning.
    static constexpr uint32_t ModeKeys[] = {4, 2, 3};
    // With keys 4 and 3 pressed in the same frame, mode 0 is taken and the loop stops. Pressing
    // the key of the mode already selected still resets the interaction.
    for (uint32_t mode = 0; mode < 3; ++mode) {
        if (pressed(keysDown_, previousKeysDown_, ModeKeys[mode])) {
            modeState_.mode = mode;
            resetInteraction();
            break;
        }
    }
    if (pressed(keysDown_, previousKeysDown_, 1)) {
        modeState_.flag = !modeState_.flag;
        resetInteraction();
    }
}

void Overlay3DContext::resetInteraction() {
    modeState_.hotId = 0;
    modeState_.activeId = 0;
    modeState_.interactionId = 0;
    // Back to the largest finite float, so that any ordinary depth compares as nearer.
    modeState_.hotDepth = ModeState().hotDepth;
}

void Overlay3DContext::endFrame() {
    endFrameCalled_ = true;
    for (size_t i = 0; i < unsortedVertices_.size(); ++i) {
        const std::vector<Vertex>& vertices = unsortedVertices_[i];
        if (!vertices.empty()) {
            // The array index is split back into layer and kind: 7 is layer 2 (7 / 3) and kind 1,
            // lines (7 % 3).
            drawLists_.push_back({layerIds_[i / KindCount], uint32_t(i % KindCount), vertices.data(),
                                  uint32_t(vertices.size())});
        }
    }
    // Sorting appends to the draw lists, so a second pass in one frame would list the primitives
    // twice.
    if (!sortedThisFrame_) {
        sortLayers();
    }
    for (size_t layer = 0; layer < textLists_.size(); ++layer) {
        if (!textLists_[layer].empty()) {
            textDrawLists_.push_back({layerIds_[layer], textLists_[layer].data(), uint32_t(textLists_[layer].size())});
        }
    }
}

void Overlay3DContext::sortLayers() {
    for (uint32_t layer = 0; layer < layerCount(); ++layer) {
        sortLayer(layer);
    }
    sortedThisFrame_ = true;
}

// Sorts each kind's array in place, then merges the three kinds into runs that can be drawn one
// after another. A primitive's depth is the mean squared distance of its vertices from the view
// origin; dividing by the vertex count makes kinds comparable. A line with ends at distances 1 and
// 3 has depth (1 + 9) / 2 = 5 and so comes before a point at distance 2, depth 4.
void Overlay3DContext::sortLayer(uint32_t layer) {
    SortScratch& scratch = sortScratch();
    uint32_t primitiveCounts[KindCount] = {};
    for (uint32_t kind = 0; kind < KindCount; ++kind) {
        std::vector<Vertex>& vertices = sortedVertices_[layer * KindCount + kind];
        std::vector<DepthEntry>& entries = scratch.entries[kind];
        entries.clear();
        const uint32_t per = VerticesPerPrimitive[kind];
        // Vertices of an unfinished primitive are left out: 7 triangle vertices count as 2
        // triangles, and the array is cut to 6 below.
        primitiveCounts[kind] = uint32_t(vertices.size() / per);
        if (primitiveCounts[kind] == 0) {
            continue;
        }
        for (uint32_t p = 0; p < primitiveCounts[kind]; ++p) {
            float depth = 0.0f;
            for (uint32_t v = 0; v < per; ++v) {
                const float3 offset = vertices[p * per + v].position - host.viewOrigin;
                depth += dot(offset, offset);
            }
            entries.push_back({depth / float(per), p});
        }
        std::sort(entries.begin(), entries.end(), [](const DepthEntry& a, const DepthEntry& b) { return a.depth > b.depth; });
        // The reordering reads from a copy, because writing in place would overwrite primitives
        // not yet moved.
        scratch.vertices.assign(vertices.begin(), vertices.begin() + primitiveCounts[kind] * per);
        vertices.resize(primitiveCounts[kind] * per);
        for (uint32_t i = 0; i < primitiveCounts[kind]; ++i) {
            std::copy_n(scratch.vertices.begin() + entries[i].primitive * per, per, vertices.begin() + i * per);
        }
    }

    // Merge the three kinds deepest first. A run of one kind grows only within this merge: a
    // draw list made before it points into another array.
    const size_t firstOwnList = drawLists_.size();
    uint32_t cursors[KindCount] = {};
    uint32_t lastKind = 0;
    for (;;) {
        int deepest = -1;
        for (uint32_t step = 0; step < KindCount; ++step) {
            // The search begins with the kind drawn last, and only a strictly greater depth
            // replaces a candidate. Equal depths therefore stay with the current kind, which gives
            // fewer and longer runs.
            const uint32_t kind = (lastKind + step) % KindCount;
            if (cursors[kind] < primitiveCounts[kind] &&
                (deepest < 0 || scratch.entries[kind][cursors[kind]].depth > scratch.entries[deepest][cursors[deepest]].depth)) {
                deepest = int(kind);
            }
        }
        if (deepest < 0) {
            break;
        }
        const uint32_t kind = uint32_t(deepest);
        const uint32_t per = VerticesPerPrimitive[kind];
        // Extending is valid because a kind's cursor moves through its sorted array without gaps,
        // so the next primitive starts where the run ends. Triangles at depths 9 and 7 with a
        // point at 8 give three lists; with the point at 5 they give one list of 6 vertices, then
        // the point.
        if (drawLists_.size() > firstOwnList && drawLists_.back().kind == kind) {
            drawLists_.back().vertexCount += per;
        } else {
            const Vertex* first = sortedVertices_[layer * KindCount + kind].data() + cursors[kind] * per;
            drawLists_.push_back({layerIds_[layer], kind, first, per});
        }
        ++cursors[kind];
        lastKind = kind;
    }
}

} // namespace RO64
