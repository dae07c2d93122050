// The material values that a material preset can override, with the mask that says which
// of them it does.
#pragma once

#include <cstdint>
#include <span>
#include <variant>

#include "ro64/hle/workload/material.h"

namespace RO64 {

struct MaterialAttributes {
    // The bit of each attribute in `enabledAttributes`. 0x1000 selects nothing.
    enum Bit : uint32_t {
        IgnoreNormalFactor = 0x1,
        UVDetailScale = 0x2,
        ReflectionFactor = 0x4,
        ReflectionFresnelFactor = 0x8,
        RoughnessFactor = 0x10,
        RefractionFactor = 0x20,
        ShadowCatcherFactor = 0x40,
        SpecularColor = 0x80,
        SpecularExponent = 0x100,
        SolidAlphaMultiplier = 0x200,
        ShadowAlphaMultiplier = 0x400,
        DepthOrderBias = 0x800,
        ShadowRayBias = 0x2000,
        SelfLight = 0x4000,
        LightGroupMaskBits = 0x8000,
        DiffuseColorMix = 0x10000,
        RSPLightDiffuseMix = 0x20000,
        DepthDecalBias = 0x40000,
    };

    // One attribute: its JSON key, where it lives in the material, its bit, and the value
    // that a read gives it when the key is absent (for every component of a vector).
    struct Field {
        const char* key;
        std::variant<float Material::*, float3 Material::*, float4 Material::*, uint32_t Material::*> member;
        Bit bit;
        float readDefault;
    };

    // The attributes in the material's memory order.
    static std::span<const Field> fields();

    Material material;
    uint32_t enabledAttributes = 0;

    // Copies into `target` each attribute whose bit is set.
    void applyTo(Material& target) const;
};

} // namespace RO64
