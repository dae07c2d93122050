// A run of draw calls inside a framebuffer pair that share one transform kind, with the
// union of their scissors and the game's directional lights accumulated over them.
#pragma once

#include <cstdint>
#include <vector>

#include "ro64/common/math/fixed_rect.h"
#include "ro64/common/math/vector_math.h"
#include "ro64/hle/workload/draw_call.h"
#include "ro64/hle/workload/light_record.h"
#include "ro64/shaders/shader_description.h"

namespace RO64 {

// One draw call of a projection: the State's draw call, then what the full sync adds.
struct DrawCallEntry {
    DrawCall call;
    ShaderDescription description;
    uint32_t rawIndexStart = 0;          // first raw-triangle vertex
    uint32_t transformedIndexStart = 0;  // first face index
    float zero = 0.0f;
    bool interpolationEnabled = true;
    // R in the top byte down to A: the debugger's tint of the draw; 0 none.
    uint32_t highlightColor = 0;
};

// The game's directional lights of one direction, summed with their weights.
struct DirectionalLightSum {
    float4 direction;  // x, y, z, 0
    float4 weightedColor;  // r, g, b, 0
    float weight = 0.0f;
};

class Projection {
public:
    enum Type : uint32_t {
        None = 0,
        Perspective = 1,
        Orthographic = 2,
        Rectangle = 3,  // RDP rectangles
        Triangle = 4,   // raw RDP triangles
    };

    // Empties the projection; the vectors keep their storage for the next frame.
    void reset();
    // Appends the entry; a scissor that is not null widens the bounds.
    void addDrawCall(const DrawCallEntry& entry);
    void addLightRecord(const LightRecord& light);
    bool usesRSPTransform() const { return type == Perspective || type == Orthographic; }

    uint32_t type = None;
    uint32_t transformIndex = 0;  // the view-projection transform; 0 for rectangles and RDP triangles
    // Only the first drawCallCount entries belong to the frame.
    std::vector<DrawCallEntry> drawCalls;
    uint32_t drawCallCount = 0;
    std::vector<DirectionalLightSum> directionalLights;
    std::vector<DirectionalLightSum> directionalLightScratch;
    float4 ambientSum;  // r, g, b, 0
    uint32_t ambientCount = 0;
    std::vector<LightRecord> lightRecords;
    uint32_t lightRecordCount = 0;
    FixedRect bounds;
    uint8_t flag = 0;
};

} // namespace RO64
