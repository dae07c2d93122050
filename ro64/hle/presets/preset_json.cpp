/*
 * Converts presets and their parts to and from JSON. Materials and scenes are driven by field
 * tables, where a visit over the member pointer picks the value's type and readField or writeField
 * does the work; keys and masks are handled by name. Each preset's read and write calls PresetBase
 * first for the shared enabled flag. Absent keys mostly fall back to defaults, while a value of
 * the wrong type makes the JSON library throw. Older forms of the draw-call key are still read,
 * but only the current one is written.
 */
#include "ro64/hle/presets/preset_json.h"

#include <type_traits>
#include <variant>
#include <vector>

#include "ro64/hle/presets/preset_records.h"

namespace RO64 {

namespace {

using nlohmann::json;

// A vector is an array of its components; at() throws for a value that is not an array
// and for one that is too short.
template <typename Vector> Vector readVector(const json& object, const char* key, float readDefault) {
    // Every component starts at the default, which stands if the key is absent.
    Vector v(readDefault);
    if (object.contains(key)) {
        const json& array = object.at(key);
        // The component count comes from the type's size, so Vector must consist of floats alone.
        // Extra array elements are ignored.
        for (size_t i = 0; i < sizeof(Vector) / sizeof(float); ++i) {
            v[i] = array.at(i).get<float>();
        }
    }
    return v;
}

template <typename Vector> json vectorJson(const Vector& v) {
    // Components go out in index order, as readVector expects them.
    json array = json::array();
    for (size_t i = 0; i < sizeof(Vector) / sizeof(float); ++i) {
        array.push_back(v[i]);
    }
    return array;
}

// The float default is converted to the member's type, so 1.0 reads as true for a bool and 0.0 as
// 0 for an integer.
template <typename Record, typename Value>
void readField(const json& object, const char* key, Record& record, Value Record::*member, float readDefault) {
    if constexpr (std::is_same_v<Value, float3> || std::is_same_v<Value, float4>) {
        record.*member = readVector<Value>(object, key, readDefault);
    } else {
        record.*member = object.value(key, Value(readDefault));
    }
}

// Adds the key or overwrites it. A null `object` becomes a JSON object on the first assignment,
// which lets callers pass a freshly created entry.
template <typename Record, typename Value>
void writeField(json& object, const char* key, const Record& record, Value Record::*member) {
    if constexpr (std::is_same_v<Value, float3> || std::is_same_v<Value, float4>) {
        object[key] = vectorJson(record.*member);
    } else {
        object[key] = record.*member;
    }
}

// The scene's settings in reading order, with the values that absent keys read as.
struct SceneField {
    const char* key;
    std::variant<bool PresetScene::*, float PresetScene::*, float3 PresetScene::*> member;
    float readDefault;
};

// Only the first two settings have a non-zero default: a scene without these keys estimates its
// ambient light and has an intensity of 0.03.
constexpr SceneField SceneFields[] = {
    {"estimateAmbientLight", &PresetScene::estimateAmbientLight, 1.0f},
    {"ambientLightIntensity", &PresetScene::ambientLightIntensity, 0.03f},
    {"ambientBaseColor", &PresetScene::ambientBaseColor, 0.0f},
    {"ambientNoGIColor", &PresetScene::ambientNoGIColor, 0.0f},
    {"eyeLightDiffuseColor", &PresetScene::eyeLightDiffuseColor, 0.0f},
    {"eyeLightSpecularColor", &PresetScene::eyeLightSpecularColor, 0.0f},
    {"giDiffuseStrength", &PresetScene::giDiffuseStrength, 0.0f},
    {"giBackgroundStrength", &PresetScene::giBackgroundStrength, 0.0f},
    {"tonemapExposure", &PresetScene::tonemapExposure, 0.0f},
    {"tonemapWhite", &PresetScene::tonemapWhite, 0.0f},
    {"tonemapBlack", &PresetScene::tonemapBlack, 0.0f},
    {"minLuminance", &PresetScene::minLuminance, 0.0f},
    {"luminanceRange", &PresetScene::luminanceRange, 0.0f},
    {"lumaUpdateTime", &PresetScene::lumaUpdateTime, 0.0f},
};

constexpr uint32_t AllBits = 0xFFFFFFFF;

} // namespace

// Values are read whether or not their bit is enabled; enabledAttributes decides later, in
// applyTo, which of them count.
MaterialAttributes readMaterialAttributes(const json& object) {
    MaterialAttributes attributes;
    for (const MaterialAttributes::Field& field : MaterialAttributes::fields()) {
        std::visit([&](auto member) { readField(object, field.key, attributes.material, member, field.readDefault); },
                   field.member);
    }
    attributes.enabledAttributes = object.value("enabledAttributes", uint32_t(0));
    return attributes;
}

// Disabled values are written as well, so they survive a save and a load.
void writeMaterialAttributes(const MaterialAttributes& attributes, json& object) {
    for (const MaterialAttributes::Field& field : MaterialAttributes::fields()) {
        std::visit([&](auto member) { writeField(object, field.key, attributes.material, member); }, field.member);
    }
    object["enabledAttributes"] = attributes.enabledAttributes;
}

DrawCallKey readDrawCallKey(const json& object) {
    DrawCallKey key;
    // With this key present, its contents are not used and each slot becomes all ones. When
    // textures are compared, such a filter matches only a key that holds that same value, whereas
    // zero slots would match draw calls without textures.
    if (object.contains("textureHashes")) {
        for (uint64_t& hash : key.tmemHashes) {
            hash = ~uint64_t(0);
        }
    } else {
        // A short list leaves the remaining slots zero, and entries past the eighth are dropped.
        const std::vector<uint64_t> hashes = object.value("tmemHashes", std::vector<uint64_t>());
        for (size_t i = 0; i < hashes.size() && i < DrawCallKey::HashCount; ++i) {
            key.tmemHashes[i] = hashes[i];
        }
    }
    // A single 64-bit value takes precedence over the two halves: 0x1111111122222222 gives
    // combineL 0x22222222 and combineH 0x11111111.
    if (object.contains("combine")) {
        const uint64_t combine = object.at("combine").get<uint64_t>();
        key.combineL = uint32_t(combine);
        key.combineH = uint32_t(combine >> 32);
    } else {
        key.combineL = object.value("combineL", uint32_t(0));
        key.combineH = object.value("combineH", uint32_t(0));
    }
    key.otherModeL = object.value("otherModeL", uint32_t(0));
    key.otherModeH = object.value("otherModeH", uint32_t(0));
    key.geometryMode = object.value("geometryMode", uint32_t(0));
    return key;
}

void writeDrawCallKey(const DrawCallKey& key, json& object) {
    object["tmemHashes"] = std::vector<uint64_t>(std::begin(key.tmemHashes), std::end(key.tmemHashes));
    object["combineL"] = key.combineL;
    object["combineH"] = key.combineH;
    object["otherModeL"] = key.otherModeL;
    object["otherModeH"] = key.otherModeH;
    object["geometryMode"] = key.geometryMode;
}

// An absent word mask reads as zero, under which any two values of that word are equal, even if
// its attribute is selected.
DrawCallMask readDrawCallMask(const json& object) {
    DrawCallMask mask;
    mask.otherModeL = object.value("otherModeL", uint32_t(0));
    mask.otherModeH = object.value("otherModeH", uint32_t(0));
    mask.geometryMode = object.value("geometryMode", uint32_t(0));
    mask.attribute = object.value("attribute", uint64_t(0));
    return mask;
}

void writeDrawCallMask(const DrawCallMask& mask, json& object) {
    object["otherModeL"] = mask.otherModeL;
    object["otherModeH"] = mask.otherModeH;
    object["geometryMode"] = mask.geometryMode;
    object["attribute"] = mask.attribute;
}

bool PresetBase::read(const json& object) {
    // A preset without the key is loaded as disabled.
    enabled = object.value("enabled", false);
    return true;
}

bool PresetBase::write(json& object) const {
    object["enabled"] = enabled;
    return true;
}

bool PresetMaterial::read(const json& object) {
    PresetBase::read(object);
    // The description is required. Without it the read fails with `enabled` already updated and
    // the other members as they were.
    if (!object.contains("description")) {
        return false;
    }
    description = readMaterialAttributes(object.at("description"));
    lightPresetName = object.value("lightPresetName", std::string());
    lightPrimColorTint = object.value("lightPrimColorTint", 0.0f);
    lightPrimAlphaAttenuation = object.value("lightPrimAlphaAttenuation", 0.0f);
    lightEnvColorTint = object.value("lightEnvColorTint", 0.0f);
    lightEnvAlphaAttenuation = object.value("lightEnvAlphaAttenuation", 0.0f);
    lightScale = object.value("lightScale", 1.0f);
    interpolationEnabled = object.value("interpolationEnabled", true);
    return true;
}

bool PresetMaterial::write(json& object) const {
    PresetBase::write(object);
    // Indexing creates "description" as null, and the first field written turns it into an object.
    writeMaterialAttributes(description, object["description"]);
    object["lightPresetName"] = lightPresetName;
    object["lightPrimColorTint"] = lightPrimColorTint;
    object["lightPrimAlphaAttenuation"] = lightPrimAlphaAttenuation;
    object["lightEnvColorTint"] = lightEnvColorTint;
    object["lightEnvAlphaAttenuation"] = lightEnvAlphaAttenuation;
    object["lightScale"] = lightScale;
    object["interpolationEnabled"] = interpolationEnabled;
    return true;
}

bool PresetDrawCall::read(const json& object) {
    PresetBase::read(object);
    // "filter" marks the older form and wins over "key" and "mask" if they are present too.
    if (object.contains("filter")) {
        const json& legacy = object.at("filter");
        filter = readDrawCallKey(legacy);
        // This form is read without word masks, so the three mode words are compared in full.
        mask.otherModeL = AllBits;
        mask.otherModeH = AllBits;
        mask.geometryMode = AllBits;
        // A 32-bit mask then; -1 selected everything and still does.
        mask.attribute = uint64_t(int64_t(legacy.value("enabledAttributes", int32_t(0))));
    } else {
        // Without a "mask" no attribute is selected, so the preset matches every draw call.
        filter = object.contains("key") ? readDrawCallKey(object.at("key")) : DrawCallKey();
        mask = object.contains("mask") ? readDrawCallMask(object.at("mask")) : DrawCallMask();
    }
    materialPresetName = object.value("materialPresetName", std::string());
    return true;
}

// A preset that was read from the older form is written as "key" and "mask", so its next load
// takes the other branch of read.
bool PresetDrawCall::write(json& object) const {
    PresetBase::write(object);
    writeDrawCallKey(filter, object["key"]);
    writeDrawCallMask(mask, object["mask"]);
    object["materialPresetName"] = materialPresetName;
    return true;
}

bool PresetScene::read(const json& object) {
    PresetBase::read(object);
    for (const SceneField& field : SceneFields) {
        // The settings lie directly in the preset's JSON object, beside "enabled", with no nested
        // object as in a material.
        std::visit([&](auto member) { readField(object, field.key, *this, member, field.readDefault); }, field.member);
    }
    return true;
}

bool PresetScene::write(json& object) const {
    PresetBase::write(object);
    // Walks the table that read uses, so both sides agree on keys and types.
    for (const SceneField& field : SceneFields) {
        std::visit([&](auto member) { writeField(object, field.key, *this, member); }, field.member);
    }
    return true;
}

} // namespace RO64
