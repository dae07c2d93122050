// Presets: named, user-authored overrides of the renderer. A material preset overrides
// material attributes and adds lights, a draw-call preset says which draw calls a material
// applies to, a scene preset sets the lighting of the whole scene, and a lights preset is a
// named set of lights.
//
// Each preset reads itself from a JSON object and writes itself into one. A read takes each
// key's value, or a default when the key is absent; a value of the wrong type throws the
// JSON library's exception and leaves the preset with what was read before it.
#pragma once

#include <map>
#include <string>

#include <nlohmann/json_fwd.hpp>

#include "ro64/common/math/vector_math.h"
#include "ro64/hle/presets/draw_call_key.h"
#include "ro64/hle/presets/material_attributes.h"
#include "ro64/hle/workload/light_record.h"

namespace RO64 {

struct PresetBase {
    virtual ~PresetBase() = default;
    // False when the object lacks what the preset needs.
    virtual bool read(const nlohmann::json& object);
    virtual bool write(nlohmann::json& object) const;

    bool enabled = false;
};

struct PresetMaterial : PresetBase {
    // False, with only `enabled` read, when the object has no "description".
    bool read(const nlohmann::json& object) override;
    bool write(nlohmann::json& object) const override;

    MaterialAttributes description;
    std::string lightPresetName;  // a lights preset whose lights the draw call gains
    float lightPrimColorTint = 0.0f;
    float lightPrimAlphaAttenuation = 0.0f;
    float lightEnvColorTint = 0.0f;
    float lightEnvAlphaAttenuation = 0.0f;
    float lightScale = 1.0f;
    bool interpolationEnabled = true;  // copied to the draw call whatever the mask says
};

struct PresetDrawCall : PresetBase {
    // Also reads the legacy form, whose "filter" compares every word of the key.
    bool read(const nlohmann::json& object) override;
    bool write(nlohmann::json& object) const override;

    // Whether the key passes the filter in every attribute that the mask selects: the
    // texture hashes as sets, the combiner exactly, and the other modes and geometry mode
    // under their masks. With no attribute selected every key matches.
    bool matches(const DrawCallKey& key) const;

    DrawCallKey filter;
    DrawCallMask mask;
    std::string materialPresetName;
};

struct PresetScene : PresetBase {
    PresetScene() { enabled = true; }

    bool read(const nlohmann::json& object) override;
    bool write(nlohmann::json& object) const override;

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

// Its lights have no JSON form yet: it reads and writes only `enabled`.
struct PresetLights : PresetBase {
    std::map<std::string, PresetLight> lights;
};

} // namespace RO64
