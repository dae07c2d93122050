// The records that vertex processing appends once per change and vertices index: lights,
// fog factors and look-at directions, as the vertex shaders read them.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct RSPLightRecord {
    float3 positionOrDirection;
    float3 color;
    float3 colorCopy;
    // The attenuation bytes of a point light; 0 for a directional light.
    uint32_t kc = 0;
    uint32_t kl = 0;
    uint32_t kq = 0;
};

struct FogRecord {
    float multiplier = 0.0f;
    float offset = 0.0f;
};

struct LookAtRecord {
    float3 x;
    float3 y;
};

static_assert(sizeof(RSPLightRecord) == 48 && sizeof(FogRecord) == 8 && sizeof(LookAtRecord) == 24,
              "the vertex shaders read these sizes");

} // namespace RO64
