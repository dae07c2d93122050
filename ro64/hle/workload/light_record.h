// A light added to a scene beyond the game's own: the lights of lights presets, of material
// presets and the estimated scene light.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct LightRecord {
    float3 position;
    float3 direction;
    float3 diffuseColor;
    float attenuationRadius = 0.0f;
    float size = 0.0f;
    float values1[2] = {};
    float3 specularColor;
    float values2[3] = {};
    uint32_t word = 0;
};

static_assert(sizeof(LightRecord) == 80);

} // namespace RO64
