/*
 * Tests the path from a draw call to its replacement materials. A call and its tiles become a key,
 * the key is hashed, presets compare it with their filter under their mask, and the library turns
 * the matching presets into indices into its own material copies. The library remembers its answer
 * by key hash, so the order in which presets change and keys are looked up decides what a lookup
 * returns.
 */
#include "ro64/hle/presets/preset_libraries.h"

#include <gtest/gtest.h>

#include <vector>

#include "ro64/hle/workload/draw_status.h"

namespace {

using namespace RO64;

constexpr uint64_t X = 0x1111;
constexpr uint64_t Y = 0x2222;

// Bit of one attribute in a mask's attribute word, which selects the parts of the key that are
// compared. Widening to 64 bits before the shift keeps attribute values of 32 and above valid.
uint64_t attributeBit(DrawAttribute attribute) { return uint64_t(1) << uint32_t(attribute); }

TEST(DrawCallKey, BuiltFromTheCallAndItsTiles) {
    DrawCall call;
    call.colorCombiner = 0xFF33FFFF'FC121824;
    call.otherMode = 0xEF182C00'00552078;
    call.geometryMode = 0x00022205;
    call.tileIndex = 1;
    call.tileCount = 10;
    std::vector<CallTile> tiles(12);
    for (size_t i = 0; i < tiles.size(); ++i) {
        tiles[i].textureHash = 0x100 + i;
    }
    tiles[3].usesTileCopy = 1;  // a framebuffer copy: its hash is no texture's
    tiles[4].textureHash = 0;

    // The call covers tiles 1 to 10 but a key has eight slots, so tiles 9 and 10 drop out. Tiles 3
    // and 4 leave a zero in their own slots instead of moving later hashes forward. Each 64-bit
    // mode splits into halves: combiner 0xFF33FFFF'FC121824 gives combineL 0xFC121824 and combineH
    // 0xFF33FFFF.
    const DrawCallKey key = DrawCallKey::fromDrawCall(call, tiles);
    const DrawCallKey expected = {{0x101, 0x102, 0, 0, 0x105, 0x106, 0x107, 0x108},
                                  0xFC121824, 0xFF33FFFF, 0x00552078, 0xEF182C00, 0x00022205};
    EXPECT_EQ(key, expected);

    // Tiles beyond the list are left out.
    call.tileIndex = 10;
    // The range now starts at tile 10 of 12, so only tiles 10 and 11 exist and the third slot
    // stays zero.
    const DrawCallKey shortList = DrawCallKey::fromDrawCall(call, tiles);
    EXPECT_EQ(shortList.tmemHashes[0], 0x10Au);
    EXPECT_EQ(shortList.tmemHashes[1], 0x10Bu);
    EXPECT_EQ(shortList.tmemHashes[2], 0u);
}

// Pins the hash to a constant, so a change of field order, field width or hash algorithm shows up
// here. Flipping a single geometry mode bit must change the result as well.
TEST(DrawCallKey, HashesItsLittleEndianForm) {
    // Computed once with `xxhsum -H3` over the 88 bytes of this key.
    const DrawCallKey key = {{0x0123456789ABCDEF, 0xFEDCBA9876543210, 0x1111, 0, 0, 0, 0, 0},
                             0xFC121824, 0xFF33FFFF, 0x00552078, 0xEF182C00, 0x00022205};
    EXPECT_EQ(key.hash(), 0x1e4c0675b23260bbu);
    DrawCallKey other = key;
    other.geometryMode ^= 1;
    EXPECT_NE(other.hash(), key.hash());
}

TEST(PresetDrawCall, MatchesWhatItsMaskSelects) {
    const uint64_t texture = attributeBit(DrawAttribute::Texture);
    const uint64_t combine = attributeBit(DrawAttribute::Combine);
    const uint64_t otherMode = attributeBit(DrawAttribute::OtherMode);
    const uint64_t geometry = attributeBit(DrawAttribute::GeometryMode);
    DrawCallKey base;
    base.tmemHashes[0] = X;
    base.tmemHashes[1] = Y;
    base.combineL = 1;
    base.combineH = 2;
    base.otherModeL = 0x30;
    base.otherModeH = 0x40;
    base.geometryMode = 0x5;
    struct Case {
        const char* name;
        DrawCallKey filter;
        DrawCallMask mask;
        bool matches;
    };
    // Copies the base key and applies one change, so that each case differs from base only where
    // it says.
    auto with = [&](auto change) {
        DrawCallKey key = base;
        change(key);
        return key;
    };
    // Masks list other mode L, other mode H, geometry mode and then the attribute bits. Under the
    // L mask 0xF0, 0x31 and 0x30 both reduce to 0x30 and match, while 0x20 does not. Under the
    // geometry mask 0x4, 0x4 and 0x5 agree but 0x1 reduces to 0. Texture hashes compare without
    // regard to order, yet the list ends at the first zero: X, 0, Y counts as X alone and fails
    // against X and Y.
    const Case cases[] = {
        {"no attribute matches anything", DrawCallKey{{7}, 9, 9, 9, 9, 9}, {}, true},
        {"unused attribute bits are ignored", DrawCallKey{{7}, 9, 9, 9, 9, 9}, {~0u, ~0u, ~0u, ~(texture | combine | otherMode | geometry)}, true},
        {"same hashes in another order", with([](DrawCallKey& k) { k.tmemHashes[0] = Y; k.tmemHashes[1] = X; }), {0, 0, 0, texture}, true},
        {"filter X against X and Y", DrawCallKey{{X}}, {0, 0, 0, texture}, false},
        {"a zero hides the slots after it", with([](DrawCallKey& k) { k.tmemHashes[1] = 0; k.tmemHashes[2] = Y; }), {0, 0, 0, texture}, false},
        {"combine differs", with([](DrawCallKey& k) { k.combineH = 3; }), {0, 0, 0, combine}, false},
        {"combine differs, not compared", with([](DrawCallKey& k) { k.combineH = 3; }), {0, 0, 0, texture}, true},
        {"other mode differs outside its mask", with([](DrawCallKey& k) { k.otherModeL = 0x31; }), {0xF0, 0xFF, 0, otherMode}, true},
        {"other mode L differs under its mask", with([](DrawCallKey& k) { k.otherModeL = 0x20; }), {0xF0, 0xFF, 0, otherMode}, false},
        {"other mode H differs under its mask", with([](DrawCallKey& k) { k.otherModeH = 0x41; }), {0xF0, 0xFF, 0, otherMode}, false},
        {"geometry differs outside its mask", with([](DrawCallKey& k) { k.geometryMode = 0x4; }), {0, 0, 0x4, geometry}, true},
        {"geometry differs under its mask", with([](DrawCallKey& k) { k.geometryMode = 0x1; }), {0, 0, 0x4, geometry}, false},
        {"everything equal, everything compared", base, {~0u, ~0u, ~0u, ~uint64_t(0)}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PresetDrawCall preset;
        preset.filter = c.filter;
        preset.mask = c.mask;
        EXPECT_EQ(preset.matches(base), c.matches);
    }
}

PresetDrawCall presetFor(const std::string& material, bool enabled = true) {
    PresetDrawCall preset;
    preset.enabled = enabled;
    preset.materialPresetName = material;  // the mask selects nothing: it matches every key
    return preset;
}

// The exponent serves as a tag that tells which material a copy in the library came from.
PresetMaterial materialWithExponent(float exponent) {
    PresetMaterial material;
    material.description.material.specularExponent = exponent;
    return material;
}

// Copies the returned span into a vector, because std::span has no equality operator to compare it
// with an expected list.
std::vector<uint32_t> found(PresetDrawCallLibrary& library, const DrawCallKey& key,
                            const PresetMaterialLibrary& materials) {
    const std::span<const uint32_t> range = library.findMaterialForDrawCall(key, materials);
    return {range.begin(), range.end()};
}

// With no presets, a lookup must return before it records anything; otherwise these hundred
// distinct keys would each leave an entry behind.
TEST(PresetDrawCallLibrary, WithoutPresetsNothingIsKept) {
    PresetDrawCallLibrary library;
    const PresetMaterialLibrary materials = {{"m1", materialWithExponent(1)}};
    for (uint64_t hash = 1; hash <= 100; ++hash) {
        EXPECT_TRUE(library.findMaterialForDrawCall(DrawCallKey{{hash}}, materials).empty());
    }
    EXPECT_TRUE(library.keyHashSeen.empty());
    EXPECT_TRUE(library.materialsByKeyHash.empty());
    EXPECT_TRUE(library.materials.empty());
}

TEST(PresetDrawCallLibrary, FindsMaterialsInPresetNameOrderAndKeepsTheAnswer) {
    PresetMaterialLibrary materials = {{"m1", materialWithExponent(1)}, {"m2", materialWithExponent(2)}};
    PresetDrawCallLibrary library;
    library.presets["a"] = presetFor("m2");
    library.presets["b"] = presetFor("m1");
    library.presets["c"] = presetFor("m1", false);   // disabled
    library.presets["d"] = presetFor("missing");     // names no material
    library.presets["e"] = presetFor("m2");          // m2 again
    library.presets["f"] = presetFor("m1");
    library.presets["f"].mask.attribute = attributeBit(DrawAttribute::Combine);
    library.presets["f"].filter.combineL = 5;        // matches only keys with combiner 5

    const DrawCallKey key{{X}};
    // Preset a copies m2 to index 0 and b copies m1 to index 1. Presets c, d and f add nothing,
    // since f wants combiner 5 and this key has 0. Preset e reuses index 0, which gives 0, 1, 0
    // with just two copies.
    EXPECT_EQ(found(library, key, materials), (std::vector<uint32_t>{0, 1, 0}));
    ASSERT_EQ(library.materials.size(), 2u);
    EXPECT_EQ(library.materials[0].description.material.specularExponent, 2.0f);
    EXPECT_EQ(library.materials[1].description.material.specularExponent, 1.0f);
    EXPECT_EQ(library.keyHashSeen.size(), 1u);

    // Changes after the key was seen do not reach it, nor the copies made for it.
    library.presets["a"].enabled = false;
    materials["m1"].description.material.specularExponent = 10.0f;
    EXPECT_EQ(found(library, key, materials), (std::vector<uint32_t>{0, 1, 0}));
    EXPECT_EQ(library.materials[1].description.material.specularExponent, 1.0f);

    // A new key sees them; a key that matches nothing is remembered too.
    DrawCallKey combined{{Y}};
    combined.combineL = 5;
    // With a disabled, b gives m1, e gives m2 and f now matches and gives m1 again. The copies
    // already made keep their indices, hence 1, 0, 1.
    EXPECT_EQ(found(library, combined, materials), (std::vector<uint32_t>{1, 0, 1}));
    library.presets.clear();
    // A disabled preset keeps the preset list from being empty. With an empty list the next key
    // would not be recorded and the count below would stay at 2.
    library.presets["z"] = presetFor("m1", false);
    EXPECT_TRUE(found(library, DrawCallKey{{Y}}, materials).empty());
    // The three keys are X, Y with combiner 5, and Y with combiner 0. The last two share a texture
    // but hash differently.
    EXPECT_EQ(library.keyHashSeen.size(), 3u);
    EXPECT_EQ(found(library, key, materials), (std::vector<uint32_t>{0, 1, 0}));
}

} // namespace
