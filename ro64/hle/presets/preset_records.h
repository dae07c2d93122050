// Presets: named, user-authored overrides of the renderer. A material preset overrides
// material attributes and adds lights, a draw-call preset says which draw calls a material
// applies to, a scene preset sets the lighting of the whole scene, and a lights preset is a
// named set of lights.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/workload/light_record.h"
#include "ro64/hle/workload/material.h"

namespace RO64 {

struct PresetBase {
    bool enabled = false;
};

struct PresetMaterial : PresetBase {
    Material material;
    // Bit n set: attribute n of `material` overrides the draw call's.
    uint32_t enabledAttributes = 0;
    std::string lightPresetName;
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;
};

struct PresetDrawCall : PresetBase {
    DrawCallKey filter;
    DrawCallMask mask;
    std::string materialPresetName;
};

struct PresetScene : PresetBase {
    PresetScene() { enabled = true; }

    bool estimateAmbientLight = true;
    float ambientLightIntensity = 0.03f;
    float3 ambientBaseColor = float3(0.03f);
    float3 ambientNoGIColor = float3(0.03f);
    float3 eyeLightDiffuseColor = float3(0.008f);
    float3 eyeLightSpecularColor = float3(0.004f);
    float giDiffuseStrength = 1.5f;
    float giBackgroundStrength = 0.5f;
    float tonemapExposure = 0.35f;
    float tonemapWhite = 1.05f;
    float tonemapBlack = 0.0f;
    float minLuminance = 0.3f;
    float luminanceRange = 0.0f;
    float lumaUpdateTime = 1.1f;
};

struct PresetLight {
    LightRecord light;
    bool enabled = false;
};

struct PresetLights : PresetBase {
    std::map<std::string, PresetLight> lights;
};

} // namespace RO64
