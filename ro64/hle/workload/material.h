// The surface properties of a draw call beyond what the N64 describes: lighting, reflection
// and depth-bias values that the full sync sets to defaults and material presets override.
#pragma once

#include <cstdint>

#include "ro64/common/math/vector_math.h"

namespace RO64 {

struct Material {
    float rspLightDiffuseMix = 0.0f;
    uint32_t reserved = 0;
    float ignoreNormalFactor = 0.0f;
    float uvDetailScale = 1.0f;
    float reflectionFactor = 0.0f;
    float reflectionFresnelFactor = 1.0f;
    float roughnessFactor = 0.0f;
    float refractionFactor = 0.0f;
    float shadowCatcherFactor = 0.0f;
    float3 specularColor = float3(0.5f);
    float specularExponent = 5.0f;
    float solidAlphaMultiplier = 1.0f;
    float shadowAlphaMultiplier = 1.0f;
    float depthOrderBias = 0.0f;
    float depthDecalBias = 0.0f;
    float shadowRayBias = 1.0f;
    float3 selfLight;
    uint32_t lightGroupMaskBits = 0xFFFFFFFF;
    float4 diffuseColorMix;
};

} // namespace RO64
