/*
 * Holds one table that ties each overridable material value to its JSON key, mask bit and read
 * default, and copies the enabled values onto a material. The JSON code walks the same table, so
 * an attribute is added here once.
 */
#include "ro64/hle/presets/material_attributes.h"

#include <array>

namespace RO64 {

std::span<const MaterialAttributes::Field> MaterialAttributes::fields() {
    // Static, so the returned span stays valid. The array size must equal the number of rows: a
    // larger one would leave rows with a null key.
    static const std::array<Field, 18> table = {{
        {"rspLightDiffuseMix", &Material::rspLightDiffuseMix, RSPLightDiffuseMix, 0.0f},
        {"ignoreNormalFactor", &Material::ignoreNormalFactor, IgnoreNormalFactor, 0.0f},
        {"uvDetailScale", &Material::uvDetailScale, UVDetailScale, 0.0f},
        {"reflectionFactor", &Material::reflectionFactor, ReflectionFactor, 0.0f},
        {"reflectionFresnelFactor", &Material::reflectionFresnelFactor, ReflectionFresnelFactor, 0.0f},
        {"roughnessFactor", &Material::roughnessFactor, RoughnessFactor, 0.0f},
        {"refractionFactor", &Material::refractionFactor, RefractionFactor, 0.0f},
        {"shadowCatcherFactor", &Material::shadowCatcherFactor, ShadowCatcherFactor, 0.0f},
        {"specularColor", &Material::specularColor, SpecularColor, 1.0f},
        {"specularExponent", &Material::specularExponent, SpecularExponent, 1.0f},
        {"solidAlphaMultiplier", &Material::solidAlphaMultiplier, SolidAlphaMultiplier, 1.0f},
        {"shadowAlphaMultiplier", &Material::shadowAlphaMultiplier, ShadowAlphaMultiplier, 1.0f},
        {"depthOrderBias", &Material::depthOrderBias, DepthOrderBias, 0.0f},
        {"depthDecalBias", &Material::depthDecalBias, DepthDecalBias, 0.0f},
        {"shadowRayBias", &Material::shadowRayBias, ShadowRayBias, 0.0f},
        {"selfLight", &Material::selfLight, SelfLight, 0.0f},
        {"lightGroupMaskBits", &Material::lightGroupMaskBits, LightGroupMaskBits, 0.0f},
        {"diffuseColorMix", &Material::diffuseColorMix, DiffuseColorMix, 0.0f},
    }};
    return table;
}

// Attributes whose bit is clear keep the target's value; the read defaults play no part.
void MaterialAttributes::applyTo(Material& target) const {
    for (const Field& field : fields()) {
        if ((enabledAttributes & field.bit) != 0) {
            // The visit picks the member's real type, so a vector is copied whole and an integer
            // is not converted.
            std::visit([&](auto member) { target.*member = material.*member; }, field.member);
        }
    }
}

} // namespace RO64
