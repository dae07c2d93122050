/*
 * Checks how draw-call, material and scene presets are read from JSON and written back, and how
 * chosen attributes are copied into a material. Reading goes key by key into the preset itself: a
 * missing key gets a read default, a missing material description returns false, and a wrong type
 * throws, with the values read before it kept. Older draw-call forms are converted while reading,
 * so writing knows the current form only. The round trips compare a preset with its reread copy or
 * the two JSON texts.
 */
#include "ro64/hle/presets/preset_json.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ro64/hle/presets/preset_records.h"

namespace {

using namespace RO64;
using nlohmann::json;
using ::testing::HasSubstr;

constexpr uint64_t AllOnes = ~uint64_t(0);

TEST(PresetJson, DrawCallPresetsAndTheirLegacyForm) {
    PresetDrawCall modern;
    ASSERT_TRUE(modern.read(json::parse(R"({"enabled": true, "key": {"tmemHashes": [1, 2]}})")));
    EXPECT_TRUE(modern.enabled);
    // Two hashes are given; the other six places are filled with zero.
    const DrawCallKey expectedKey = {{1, 2, 0, 0, 0, 0, 0, 0}};
    EXPECT_EQ(modern.filter, expectedKey);
    EXPECT_EQ(modern.mask, DrawCallMask());
    EXPECT_EQ(modern.materialPresetName, "");

    PresetDrawCall ten;
    // The key has room for eight hashes, so 9 and 10 are dropped.
    ten.read(json::parse(R"({"key": {"tmemHashes": [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]}, "mask": {"attribute": 256}})"));
    const DrawCallKey firstEight = {{1, 2, 3, 4, 5, 6, 7, 8}};
    EXPECT_EQ(ten.filter, firstEight);
    EXPECT_EQ(ten.mask.attribute, 256u);

    PresetDrawCall legacy;
    // The old form has "filter" in place of "key". Its combine value 4294967298 is 2^32 + 2, which
    // splits into a high word of 1 and a low word of 2.
    legacy.read(json::parse(R"({"filter": {"combine": 4294967298, "enabledAttributes": -1}, "materialPresetName": "m"})"));
    EXPECT_EQ(legacy.filter.combineL, 2u);
    EXPECT_EQ(legacy.filter.combineH, 1u);
    // The -1 turns on everything: all bits of the three 32-bit fields and of the 64-bit attribute
    // field.
    EXPECT_EQ(legacy.mask, (DrawCallMask{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, AllOnes}));

    PresetDrawCall hashed;
    // With "textureHashes" present, neither 5 nor 6 is kept: all hashes become all ones. There is
    // no "enabledAttributes" here, so the attribute mask is 0.
    hashed.read(json::parse(R"({"filter": {"textureHashes": [5], "tmemHashes": [6]}})"));
    for (uint64_t hash : hashed.filter.tmemHashes) {
        EXPECT_EQ(hash, AllOnes);
    }
    EXPECT_EQ(hashed.mask.attribute, 0u);

    // Written back, the legacy preset has the current form only.
    json written;
    ASSERT_TRUE(legacy.write(written));
    EXPECT_FALSE(written.contains("filter"));
    EXPECT_FALSE(written["key"].contains("combine"));
    EXPECT_FALSE(written["key"].contains("textureHashes"));
    // The legacy preset named no hashes, yet the array is written at its full length of eight.
    EXPECT_EQ(written["key"]["tmemHashes"], json::array({0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(written["mask"]["attribute"], AllOnes);
    PresetDrawCall reread;
    reread.read(written);
    EXPECT_EQ(reread.filter, legacy.filter);
    EXPECT_EQ(reread.mask, legacy.mask);
    EXPECT_EQ(reread.materialPresetName, "m");
}

PresetMaterial sampleMaterial() {
    PresetMaterial preset;
    preset.enabled = true;
    Material& m = preset.description.material;
    m.rspLightDiffuseMix = 0.25f;
    m.ignoreNormalFactor = 0.5f;
    m.uvDetailScale = 2.0f;
    m.reflectionFactor = 0.125f;
    m.specularColor = float3(0.1f, 0.2f, 0.3f);
    m.specularExponent = 12.0f;
    m.depthDecalBias = -4.0f;
    m.selfLight = float3(1.0f, 0.5f, 0.25f);
    // The top bit is set, so the value would not survive being stored as a signed 32-bit number.
    m.lightGroupMaskBits = 0xF0F0F0F0;
    m.diffuseColorMix = float4(0.1f, 0.2f, 0.3f, 0.4f);
    preset.description.enabledAttributes = 0x7FFFF;
    preset.lightPresetName = "lamps";
    preset.lightEnvColorTint = 0.75f;
    preset.lightScale = 3.0f;
    preset.interpolationEnabled = false;
    return preset;
}

TEST(PresetJson, MaterialPresetsKeepWhatTheyWrite) {
    const PresetMaterial original = sampleMaterial();
    json written;
    ASSERT_TRUE(original.write(written));
    EXPECT_EQ(written["description"]["specularColor"].size(), 3u);
    EXPECT_EQ(written["description"]["diffuseColorMix"].size(), 4u);

    PresetMaterial reread;
    // Goes through text and not just the JSON object, so the printing and parsing of the floats is
    // tested too.
    ASSERT_TRUE(reread.read(json::parse(written.dump())));
    json rewritten;
    reread.write(rewritten);
    // Comparing the JSON covers all the keys that are written, without naming the fields one by
    // one.
    EXPECT_EQ(rewritten, written);
    EXPECT_EQ(reread.description.material.lightGroupMaskBits, 0xF0F0F0F0u);
    EXPECT_FALSE(reread.interpolationEnabled);

    // Absent keys take the read defaults, not the constructor's values.
    json sparse = written;
    sparse["description"].erase("specularExponent");
    sparse["description"].erase("specularColor");
    sparse["description"].erase("uvDetailScale");
    sparse.erase("lightScale");
    ASSERT_TRUE(reread.read(sparse));
    EXPECT_EQ(reread.description.material.specularExponent, 1.0f);
    EXPECT_EQ(reread.description.material.specularColor, float3(1.0f));
    EXPECT_EQ(reread.description.material.uvDetailScale, 0.0f);
    EXPECT_EQ(reread.lightScale, 1.0f);

    // Without a description the read fails, having read only "enabled".
    PresetMaterial bare;
    bare.lightPresetName = "kept";
    EXPECT_FALSE(bare.read(json::parse(R"({"enabled": true, "lightPresetName": "other"})")));
    EXPECT_TRUE(bare.enabled);
    EXPECT_EQ(bare.lightPresetName, "kept");
}

TEST(PresetJson, ScenesReadMissingKeysAsZero) {
    PresetScene scene;
    EXPECT_TRUE(scene.enabled);
    EXPECT_EQ(scene.giDiffuseStrength, 1.5f);
    ASSERT_TRUE(scene.read(json::parse(R"({"tonemapExposure": 0.5, "ambientBaseColor": [1, 2, 3]})")));
    // The constructor's true and 1.5 are replaced by false and 0, as their keys are absent.
    EXPECT_FALSE(scene.enabled);
    EXPECT_EQ(scene.giDiffuseStrength, 0.0f);
    EXPECT_EQ(scene.tonemapExposure, 0.5f);
    EXPECT_EQ(scene.ambientBaseColor, float3(1, 2, 3));
    EXPECT_EQ(scene.ambientNoGIColor, float3(0.0f));
    // Exceptions to the zero rule: without their keys these two read as true and 0.03.
    EXPECT_TRUE(scene.estimateAmbientLight);
    EXPECT_EQ(scene.ambientLightIntensity, 0.03f);

    json written;
    scene.write(written);
    PresetScene reread;
    reread.read(written);
    json rewritten;
    reread.write(rewritten);
    EXPECT_EQ(rewritten, written);
}

TEST(PresetJson, WrongTypesThrowAndLeaveThePresetPartlyRead) {
    struct Case {
        const char* name;
        const char* text;
        const char* error;
    };
    const Case cases[] = {
        {"a string for a number", R"({"enabled": true, "estimateAmbientLight": false, "ambientLightIntensity": "x"})",
         "type must be number, but is string"},
        {"a short vector", R"({"enabled": true, "estimateAmbientLight": false, "ambientBaseColor": [1, 2]})",
         "array index 2 is out of range"},
        {"a vector that is no array", R"({"enabled": true, "estimateAmbientLight": false, "ambientBaseColor": 1})",
         "cannot use at() with number"},
        {"a number for a boolean", R"({"enabled": true, "estimateAmbientLight": 0})", "type must be boolean, but is number"},
        {"not an object", R"([1, 2])", "cannot use value() with array"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetScene scene;
        // The constructor sets this to true, so it is cleared first to show that the read got as
        // far as "enabled" before it threw.
        scene.enabled = false;
        try {
            scene.read(json::parse(c.text));
            ADD_FAILURE() << "no exception";
        } catch (const json::exception& error) {
            // A substring is enough, since the library puts its own prefix and error id before the
            // message.
            EXPECT_THAT(error.what(), HasSubstr(c.error));
        }
        // On an array the very first lookup throws, so "enabled" is never reached.
        if (std::string(c.name) != "not an object") {
            EXPECT_TRUE(scene.enabled);
        }
        EXPECT_EQ(scene.giDiffuseStrength, 1.5f);  // after the faulty key: untouched
    }

    // A boolean is read as a number, and "tmemHashes" must be an array.
    PresetMaterial material;
    ASSERT_TRUE(material.read(json::parse(R"({"description": {"roughnessFactor": true}})")));
    EXPECT_EQ(material.description.material.roughnessFactor, 1.0f);
    PresetDrawCall drawCall;
    // The enabled flag is read before the key, so it keeps its new value when the hashes throw.
    EXPECT_THROW(drawCall.read(json::parse(R"({"enabled": true, "key": {"tmemHashes": 4}})")), json::type_error);
    EXPECT_TRUE(drawCall.enabled);
}

TEST(MaterialAttributes, EnabledBitsChooseWhatIsCopied) {
    MaterialAttributes attributes;
    attributes.material = sampleMaterial().description.material;
    // Two real attributes and one bit that belongs to none. The source also has an exponent of 12
    // and a detail scale of 2, which must not reach the target while their bits are off.
    attributes.enabledAttributes = MaterialAttributes::SpecularColor | MaterialAttributes::DepthDecalBias | 0x1000;
    Material target;
    const Material before = target;
    attributes.applyTo(target);
    EXPECT_EQ(target.specularColor, attributes.material.specularColor);
    EXPECT_EQ(target.depthDecalBias, -4.0f);
    // Bit 0x1000 selects nothing; depth order bias has 0x800.
    EXPECT_EQ(target.depthOrderBias, before.depthOrderBias);
    EXPECT_EQ(target.specularExponent, before.specularExponent);
    EXPECT_EQ(target.uvDetailScale, before.uvDetailScale);

    // A second set of bits on the same target, with a float, an integer and a four-part vector
    // among the copied types.
    attributes.enabledAttributes = MaterialAttributes::RSPLightDiffuseMix | MaterialAttributes::LightGroupMaskBits |
                                   MaterialAttributes::DiffuseColorMix;
    attributes.applyTo(target);
    EXPECT_EQ(target.rspLightDiffuseMix, 0.25f);
    EXPECT_EQ(target.lightGroupMaskBits, 0xF0F0F0F0u);
    EXPECT_EQ(target.diffuseColorMix, float4(0.1f, 0.2f, 0.3f, 0.4f));
}

} // namespace
