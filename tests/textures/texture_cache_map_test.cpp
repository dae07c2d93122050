// The cache's table without a GPU: look-ups, index reuse, replacements, eviction by age and
// the trimming of replacement images.
#include "ro64/textures/texture_cache_map.h"

#include <gtest/gtest.h>

#include "ro64/textures/tmem_hash.h"
#include "tests/textures/param_name.h"

using namespace RO64;

namespace {

// Sets the size alone; look-ups report it as the dimensions, and replacement scales are measured
// against it.
std::unique_ptr<CachedTexture> cached(uint32_t width, uint32_t height) {
    auto texture = std::make_unique<CachedTexture>();
    texture->width = width;
    texture->height = height;
    return texture;
}

// A streamed image as the texture thread adds it: evictable, unreferenced, its path requested.
CachedTexture* addStreamedImage(ReplacementTextureMap& map, const std::string& path, uint32_t width, uint32_t height,
                                uint32_t mipmaps, uint64_t memorySize) {
    auto texture = cached(width, height);
    texture->mipmaps = mipmaps;
    texture->memorySize = memorySize;
    // Taken before the move, because the map owns the image afterwards and the tests compare
    // against this pointer.
    CachedTexture* image = texture.get();
    std::vector<std::unique_ptr<CachedTexture>> parked;
    // Callers pass a path the map does not hold yet, so no earlier image is expected back.
    EXPECT_EQ(map.add(std::move(texture), 0, path, true, parked), nullptr);
    // The sets of requested paths are indexed by pack, and no pack was loaded here, so pack 0's
    // set is made on first need.
    if (map.requestedPaths.empty()) map.requestedPaths.resize(1);
    map.requestedPaths[0].insert(path);
    return image;
}

// The results of one look-up. The defaults differ from what the tests expect a look-up to write,
// so an output left alone can be told from one that was set: after a miss the index must have gone
// from 99 to 0, while the dimensions must still be -1.
struct Use {
    bool found = false;
    uint32_t index = 99;
    float2 scale{-1.0f, -1.0f};
    float3 dimensions{-1.0f, -1.0f, -1.0f};
    bool replaced = true;
    bool mipmaps = true;
    bool shifted = true;
};

// A look-up also records the frame as the entry's last use and moves it in the eviction order, so
// each call in a test influences the evictions after it.
Use use(TextureCacheMap& map, uint64_t hash, uint64_t frame) {
    Use u;
    u.found = map.use(hash, frame, u.index, u.scale, u.dimensions, u.replaced, u.mipmaps, u.shifted);
    return u;
}

// A miss resets the index, scale, mipmap and shift outputs but keeps the dimensions and the
// replaced flag as the caller passed them.
TEST(TextureCacheMap, UnknownHashGivesIndexZeroAndLeavesTheRestAlone) {
    TextureCacheMap map;
    map.add(0x11, 0, cached(32, 16));
    const Use u = use(map, 0x22, 0);
    EXPECT_FALSE(u.found);
    EXPECT_EQ(u.index, 0u);
    EXPECT_TRUE(u.replaced);
    EXPECT_EQ(u.dimensions, float3(-1.0f, -1.0f, -1.0f));
    EXPECT_EQ(u.scale.x, 1.0f);
    EXPECT_FALSE(u.mipmaps);
    EXPECT_FALSE(u.shifted);
}

// Eviction frees indices 0, 1 and 2 in that order and the last one freed is handed out first, so
// 0xD gets 2 and 0xE gets 1. A version rises when an index is filled again, not when it is
// emptied.
TEST(TextureCacheMap, IndicesAreReusedLastFreedFirstWithAHigherVersion) {
    TextureCacheMap map;
    map.add(0xA, 0, cached(8, 8));
    map.add(0xB, 0, cached(16, 8));
    map.add(0xC, 0, cached(32, 8));
    EXPECT_EQ(use(map, 0xB, 0).index, 1u);
    EXPECT_EQ(use(map, 0xC, 0).dimensions, float3(32.0f, 8.0f, 1.0f));
    CachedTexture* image = addStreamedImage(map.replacementMap, "b.png", 64, 16, 1, 100);
    map.setReplacement(0xB, image, false, true);
    // Read after the replacement is set, so that a change of version by the assignment cannot blur
    // the comparisons below.
    const uint32_t versionB = map.versions[1];
    const uint32_t globalVersion = map.globalVersion;

    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(8, evicted)); // everything was created and used in frame 0
    EXPECT_EQ(evicted, (std::vector<uint64_t>{0xA, 0xB, 0xC}));
    // Only the three cached textures are parked; the replacement image stays with its own map.
    EXPECT_EQ(map.parkedTextures.size(), 3u);
    EXPECT_EQ(map.hashes[1], 0u);
    EXPECT_EQ(map.textures[1], nullptr);
    EXPECT_EQ(map.versions[1], versionB); // eviction raises no version
    EXPECT_EQ(map.globalVersion, globalVersion);

    map.add(0xD, 9, cached(4, 4));
    map.add(0xE, 9, cached(4, 4));
    EXPECT_EQ(use(map, 0xD, 9).index, 2u);
    EXPECT_EQ(use(map, 0xE, 9).index, 1u);
    EXPECT_EQ(map.versions[1], versionB + 1);
    // The index last held 0xB, whose 64 × 16 image over a 16 × 8 texture gave a scale of 4 by 2.
    // None of that may show through for the new texture.
    EXPECT_EQ(map.textureScales[1].x, 1.0f);
    EXPECT_EQ(map.textureReplacements[1], nullptr);
    EXPECT_FALSE(use(map, 0xB, 9).found);
}

TEST(TextureCacheMap, ReplacementsAsUseReportsThem) {
    TextureCacheMap map;
    map.add(0x1, 0, cached(32, 16));
    map.add(0x2, 0, cached(32, 16));
    CachedTexture* single = addStreamedImage(map.replacementMap, "single.png", 64, 16, 1, 10);
    CachedTexture* chain = addStreamedImage(map.replacementMap, "chain.dds", 64, 64, 3, 20);
    // The third argument is the shift and the fourth says whether the assignment holds a reference
    // to the image.
    map.setReplacement(0x1, single, true, true);
    map.setReplacement(0x2, chain, false, false);

    Use u = use(map, 0x1, 1);
    EXPECT_TRUE(u.replaced);
    // The scale is image size over cached size: 64 / 32 across and 16 / 16 down.
    EXPECT_EQ(u.scale.x, 2.0f);
    EXPECT_EQ(u.scale.y, 1.0f);
    EXPECT_EQ(u.dimensions, float3(64.0f, 16.0f, 1.0f));
    EXPECT_FALSE(u.mipmaps);
    EXPECT_TRUE(u.shifted);
    u = use(map, 0x2, 1);
    // The chain has 3 mips where the single image has 1, which is what sets this flag.
    EXPECT_TRUE(u.mipmaps);
    EXPECT_FALSE(u.shifted);
    EXPECT_EQ(map.replacementMap.usedBytes, 10u); // only the referenced assignment counts

    // The same image again changes the shift alone.
    const uint32_t version = map.versions[0];
    map.setReplacement(0x1, single, false, true);
    EXPECT_EQ(map.versions[0], version);
    EXPECT_FALSE(use(map, 0x1, 1).shifted);

    // With replacements switched off the cached texture shows; the assignment stays.
    map.replacementMapEnabled = false;
    u = use(map, 0x1, 1);
    EXPECT_FALSE(u.replaced);
    EXPECT_EQ(u.scale.x, 1.0f);
    EXPECT_EQ(u.dimensions, float3(32.0f, 16.0f, 1.0f));
    EXPECT_EQ(map.textureReplacements[0], single);

    // Another image releases the first one's reference.
    map.setReplacement(0x1, chain, false, true);
    EXPECT_EQ(map.replacementMap.usedBytes, 20u);
    EXPECT_EQ(map.replacementMap.unreferencedTextures.front(), single);
}

// One texture's life in frames. It goes once it has been idle for as many frames as lie between
// its creation and last use, held between 8 and 128: created at 100 and last used at 120, it needs
// 20 idle frames and goes at 140.
struct EvictionCase {
    const char* name;
    uint64_t created;
    uint64_t lastUse;
    uint64_t evictAt;
    bool evicted;
};

class TextureCacheEviction : public testing::TestWithParam<EvictionCase> {};

TEST_P(TextureCacheEviction, IdleAsLongAsItWasUsed) {
    const EvictionCase& c = GetParam();
    TextureCacheMap map;
    map.add(0x5, c.created, cached(8, 8));
    use(map, 0x5, c.lastUse);
    // Starts with a stale entry to show that evict clears the list; otherwise the sizes below
    // would be one too high.
    std::vector<uint64_t> evicted = {0xDEAD};
    EXPECT_EQ(map.evict(c.evictAt, evicted), c.evicted);
    EXPECT_EQ(evicted.size(), c.evicted ? 1u : 0u);
    // Comes after the eviction, because a look-up at this frame would count as a use and keep the
    // texture.
    EXPECT_EQ(use(map, 0x5, c.evictAt).found, !c.evicted);
}

// The cases come in pairs around each bound, the last frame a texture survives and the first at
// which it goes. The final case has a long life but no idle frames.
const EvictionCase evictionCases[] = {
    {"UsedOneFrameSurvivesSevenIdle", 10, 10, 17, false},
    {"UsedOneFrameGoesAfterEight", 10, 10, 18, true},
    {"LongUseCapsAt128Idle", 0, 200, 327, false},
    {"LongUseGoesAfter128", 0, 200, 328, true},
    {"Age20SurvivesNineteenIdle", 100, 120, 139, false},
    {"Age20GoesAfterTwenty", 100, 120, 140, true},
    {"UsedThisFrame", 5, 50, 50, false},
};

INSTANTIATE_TEST_SUITE_P(Cases, TextureCacheEviction, testing::ValuesIn(evictionCases), texture_test::ParamName());

TEST(TextureCacheMap, EvictionStopsAtTheFirstTextureUsedThisFrame) {
    TextureCacheMap map;
    map.add(0x1, 0, cached(8, 8)); // idle since frame 0, but in front of one used this frame
    map.add(0x2, 0, cached(8, 8));
    // These look-ups fix the order of the walk, which starts at the least recently used entry: 0x1
    // comes first, idle for 20 frames, then 0x2, at which the walk stops.
    use(map, 0x2, 0);
    use(map, 0x1, 0);
    use(map, 0x2, 20);
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(20, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{0x1});

    // A texture published late with an old creation frame goes to the front: the walk
    // never reaches it past 0x2, used in this frame.
    map.add(0x3, 0, cached(8, 8));
    // A call that evicts nothing returns false and still empties the list left by the call before.
    EXPECT_FALSE(map.evict(20, evicted));
    EXPECT_TRUE(evicted.empty());
    EXPECT_TRUE(map.hashMap.contains(0x3));
}

// The first texture sits at index 0 and the second at index 1, where the hash now points. Evicting
// index 0 must not remove that newer mapping, or the live texture could no longer be found.
TEST(TextureCacheMap, EvictionForgetsOnlyItsOwnMappingOfAHash) {
    TextureCacheMap map;
    map.add(0x7, 0, cached(8, 8));
    map.add(0x7, 30, cached(16, 16)); // the same hash published again at another index
    std::vector<uint64_t> evicted;
    EXPECT_TRUE(map.evict(30, evicted));
    const Use u = use(map, 0x7, 30);
    EXPECT_TRUE(u.found);
    EXPECT_EQ(u.index, 1u);
}

// Follows the byte counts of two 600-byte images. cachedBytes covers images the map holds,
// usedBytes only those a texture references, and purge may take only unreferenced ones.
TEST(ReplacementTextureMap, EvictedReferenceIsReleasedAndTrimmedOnceOverTheLimit) {
    TextureCacheMap map;
    ReplacementTextureMap& replacements = map.replacementMap;
    replacements.memoryLimit = 1000;
    map.add(0x1, 0, cached(8, 8));
    CachedTexture* older = addStreamedImage(replacements, "older.png", 16, 16, 1, 600);
    CachedTexture* streamed = addStreamedImage(replacements, "streamed.png", 16, 16, 1, 600);
    map.setReplacement(0x1, streamed, true, true);
    EXPECT_EQ(replacements.usedBytes, 600u);

    // Within the limit nothing goes.
    replacements.memoryLimit = 1200;
    // The images add up to exactly 1200 bytes, and a total equal to the limit is not over it.
    replacements.purge(map.parkedTextures);
    EXPECT_TRUE(map.parkedTextures.empty());

    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(8, evicted));
    EXPECT_EQ(replacements.usedBytes, 0u);
    // A released image joins at the front, so the one released longest ago is at the far end,
    // where purge begins.
    EXPECT_EQ(replacements.unreferencedTextures.front(), streamed);
    // Drops the evicted texture, so that the counts below cover replacement images alone.
    map.parkedTextures.clear();

    // Over the limit the image released longest ago goes first, and its path may be
    // requested again; then the limit holds.
    replacements.memoryLimit = 700;
    // 1200 bytes exceed 700, so the older image goes; the 600 left fit and the trimming stops
    // there.
    replacements.purge(map.parkedTextures);
    ASSERT_EQ(map.parkedTextures.size(), 1u);
    EXPECT_EQ(map.parkedTextures[0].get(), older);
    EXPECT_EQ(replacements.cachedBytes, 600u);
    EXPECT_FALSE(replacements.requestedPaths[0].contains("older.png"));
    EXPECT_TRUE(replacements.requestedPaths[0].contains("streamed.png"));
    EXPECT_FALSE(replacements.entries.contains(hashReplacementKey(0, "older.png")));

    replacements.memoryLimit = 100;
    replacements.purge(map.parkedTextures);
    // The list was not cleared in between, so it holds both images now.
    EXPECT_EQ(map.parkedTextures.size(), 2u);
    EXPECT_EQ(replacements.cachedBytes, 0u);
    EXPECT_TRUE(replacements.textureEntries.empty());
}

// Replacing an image under the same key must move each texture that shows it to the new one,
// keeping that texture's own shift, and park the old image rather than destroy it at once.
TEST(ReplacementTextureMap, AnImageForAKeyThatHoldsOneTakesItsPlaceEverywhere) {
    TextureCacheMap map;
    ReplacementTextureMap& replacements = map.replacementMap;
    map.add(0x1, 0, cached(8, 8));
    map.add(0x2, 0, cached(8, 8));
    auto image = cached(16, 16);
    image->mipmaps = 1;
    image->memorySize = 100;
    CachedTexture* first = map.addReplacementImage(std::move(image), 0, "a.png", true);
    map.setReplacement(0x1, first, true, true);
    map.setReplacement(0x2, first, false, true);

    // A second image of the same pack and path (a stream that raced a load on the spot).
    image = cached(32, 16);
    image->mipmaps = 1;
    image->memorySize = 400;
    CachedTexture* second = map.addReplacementImage(std::move(image), 0, "a.png", true);
    ASSERT_EQ(map.parkedTextures.size(), 1u);
    EXPECT_EQ(map.parkedTextures[0].get(), first);
    EXPECT_EQ(replacements.find(0, "a.png"), second);
    EXPECT_EQ(replacements.textureEntries.size(), 1u);
    const Use u1 = use(map, 0x1, 0);
    EXPECT_EQ(u1.dimensions, float3(32.0f, 16.0f, 1.0f));
    // Measured again from the new image: 32 / 8, where the first image gave 16 / 8.
    EXPECT_EQ(u1.scale.x, 4.0f);
    EXPECT_TRUE(u1.shifted);
    EXPECT_FALSE(use(map, 0x2, 0).shifted);
    // Two textures share the image, yet its 400 bytes count once, and the first image's 100 are
    // gone.
    EXPECT_EQ(replacements.usedBytes, 400u);
    EXPECT_EQ(replacements.cachedBytes, 400u);

    // Both references moved with it: once both textures go, it may be trimmed.
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(map.evict(8, evicted));
    // With a limit of 0 an unreferenced image has to go however small it is, so one that stayed
    // would still be referenced.
    replacements.memoryLimit = 0;
    replacements.purge(map.parkedTextures);
    EXPECT_EQ(map.parkedTextures.size(), 4u); // the first image, both textures, the second image
    EXPECT_EQ(map.parkedTextures.back().get(), second);
    EXPECT_EQ(replacements.usedBytes, 0u);
    EXPECT_EQ(replacements.cachedBytes, 0u);
    EXPECT_TRUE(replacements.entries.empty());
}

TEST(ReplacementTextureMap, HasReplacementAsksEveryPack) {
    ReplacementTextureMap map;
    EXPECT_FALSE(map.hasReplacement(0x10));
    // The maps are indexed by pack. Each hash is put in one pack only, so a search that stopped at
    // the first pack would miss 0x20.
    map.resolvedPathMaps.resize(2);
    map.resolvedPathMaps[0][0x10] = ReplacementMatch{};
    map.resolvedPathMaps[1][0x20] = ReplacementMatch{};
    EXPECT_TRUE(map.hasReplacement(0x10));
    EXPECT_TRUE(map.hasReplacement(0x20));
    EXPECT_FALSE(map.hasReplacement(0x30));
}

} // namespace
