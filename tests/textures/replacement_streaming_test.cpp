// Streamed replacements on the software device: the low-mip placeholder first and the full
// image once streamed, one stream serving every match that waits for it, the newest request
// served first, memory trimmed to the limit and trimmed images streamed again, and images
// loaded on the spot for "preload" never trimmed while shown.
#include <gtest/gtest.h>

#include <mutex>

#include "tests/textures/replacement_cache_fixture.h"

using namespace RO64;
using namespace texture_test;

namespace {

bool requested(TextureCache& cache, const std::string& path) {
    std::lock_guard<std::mutex> lock(cache.textureMapMutex);
    const auto& requestedPaths = cache.textureMap.replacementMap.requestedPaths;
    return !requestedPaths.empty() && requestedPaths[0].contains(path);
}

TEST_F(ReplacementCacheTest, PlaceholderFirstThenTheFullImage) {
    const TestPack pack =
        makePack(temp.path, "pack",
                 {{"ro64.json", databaseFile({{"wide.png", 0x1}, {"wide", 0x2}})},
                  {"wide.png", pngFile(32, 16)},
                  {"ro64-low-mip-cache.bin", lowMipCacheFile({{"wide.png", 8, 4}})}});
    for (const PackKind kind : {PackKind::Folder, PackKind::Zip}) {
        SCOPED_TRACE(kindName(kind));
        const uint64_t hash = kind == PackKind::Folder ? 0x1 : 0x2;
        gatedDevice->gate.close();
        ASSERT_TRUE(cache->loadReplacementDirectory({pack.path(kind), ""}));
        if (kind == PackKind::Folder) {
            EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u); // nothing streamed yet
        }
        request(hash, 16, 16);
        gatedDevice->gate.waitForArrival(); // the image is read and uploaded, not yet handed over

        const TextureUse placeholder = use(hash);
        EXPECT_TRUE(placeholder.replaced);
        EXPECT_EQ(placeholder.dimensions, float3(8.0f, 4.0f, 1.0f));
        EXPECT_EQ(placeholder.scale.x, 0.5f);
        EXPECT_EQ(placeholder.scale.y, 0.25f);

        gatedDevice->gate.open();
        settle();
        const TextureUse full = use(hash);
        EXPECT_TRUE(full.replaced);
        EXPECT_EQ(full.dimensions, float3(32.0f, 16.0f, 1.0f));
        EXPECT_EQ(full.scale.x, 2.0f);
        EXPECT_EQ(full.scale.y, 1.0f);
        expectConsistentReplacements();
    }
}

TEST_F(ReplacementCacheTest, OneStreamServesEveryMatchThatWaitsForIt) {
    const TestPack pack = makePack(temp.path, "pack",
                                   {{"ro64.json", databaseFile({{"shared.png", 0x11}, {"shared.png", 0x12},
                                                                {"shared.png", 0x13}})},
                                    {"shared.png", pngFile(32, 32)},
                                    {"ro64-low-mip-cache.bin", lowMipCacheFile({{"shared.png", 4, 4}})}});
    gatedDevice->gate.close();
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.folder, ""}));
    for (uint64_t hash : {0x11, 0x12, 0x13}) request(hash, 16, 16);
    gatedDevice->gate.waitForArrival();
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        EXPECT_EQ(cache->textureMap.replacementMap.waitingMatches[0].count("shared.png"), 3u);
    }
    for (uint64_t hash : {0x11, 0x12, 0x13}) EXPECT_EQ(use(hash).dimensions, float3(4.0f, 4.0f, 1.0f));

    // One pass takes the image and serves the three: nothing else wakes the texture thread.
    gatedDevice->gate.open();
    settle();
    for (uint64_t hash : {0x11, 0x12, 0x13}) EXPECT_EQ(use(hash).dimensions, float3(32.0f, 32.0f, 1.0f));
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.waitingMatches[0].empty());
    EXPECT_EQ(cache->textureMap.replacementMap.entries.size(), 1u);
}

TEST_F(ReplacementCacheTest, ASingleStreamThreadServesTheNewestRequestFirst) {
    makeCache(1);
    const TestPack pack =
        makePack(temp.path, "pack",
                 {{"ro64.json", databaseFile({{"x.png", 0x20}, {"a.png", 0xA}, {"b.png", 0xB}})},
                  {"x.png", pngFile(8, 8)},
                  {"a.png", pngFile(32, 32)},
                  {"b.png", pngFile(64, 64)},
                  {"ro64-low-mip-cache.bin", lowMipCacheFile({{"a.png", 4, 4}, {"b.png", 4, 4}})}});
    gatedDevice->gate.close();
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.folder, ""}));
    request(0x20, 8, 8);
    gatedDevice->gate.waitForArrivals(1); // the only stream thread is busy with x.png
    request(0xA, 8, 8);                   // its request goes first,
    request(0xB, 8, 8);                   // this one after it

    gatedDevice->gate.allowOne();
    gatedDevice->gate.waitForArrivals(2); // x.png handed over, the next image taken
    cache->waitForReplacements();
    EXPECT_EQ(use(0xA).dimensions, float3(4.0f, 4.0f, 1.0f));
    EXPECT_EQ(use(0xB).dimensions, float3(4.0f, 4.0f, 1.0f));

    gatedDevice->gate.allowOne();
    gatedDevice->gate.waitForArrivals(3);
    cache->waitForReplacements();
    EXPECT_EQ(use(0xB).dimensions, float3(64.0f, 64.0f, 1.0f)); // B came first
    EXPECT_EQ(use(0xA).dimensions, float3(4.0f, 4.0f, 1.0f));

    gatedDevice->gate.open();
    settle();
    EXPECT_EQ(use(0xA).dimensions, float3(32.0f, 32.0f, 1.0f));
}

TEST_F(ReplacementCacheTest, ReleasedImagesAreTrimmedToTheLimitAndStreamAgain) {
    // Four 64 × 64 images of 16 KiB each: twice the limit.
    const uint64_t imageBytes = 64 * 256;
    cache->setMemoryLimit(2 * imageBytes);
    PackFiles files = {{"ro64.json", databaseFile({{"0.png", 0x40}, {"1.png", 0x41}, {"2.png", 0x42},
                                                   {"3.png", 0x43}})}};
    for (int i = 0; i < 4; ++i) files[std::to_string(i) + ".png"] = pngFile(64, 64, uint8_t(i));
    const TestPack pack = makePack(temp.path, "pack", files);
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.zip, ""}));
    for (uint64_t hash = 0x40; hash < 0x44; ++hash) request(hash, 16, 16, 1);
    settle();
    uint64_t used = 0, cached = 0, limit = 0;
    cache->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 4 * imageBytes); // every image is shown, none may go
    EXPECT_EQ(cached, 4 * imageBytes);

    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache->evict(9, evicted));
    ASSERT_EQ(evicted.size(), 4u);
    request(0x99, 4, 4, 10); // a pass, which trims
    cache->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, 0u);
    EXPECT_LE(cached, limit);
    EXPECT_EQ(cached, 2 * imageBytes);
    int trimmed = 0;
    for (int i = 0; i < 4; ++i) trimmed += requested(*cache, std::to_string(i) + ".png") ? 0 : 1;
    EXPECT_EQ(trimmed, 2);
    expectConsistentReplacements();

    // Needed again, the trimmed images are streamed again.
    for (uint64_t hash = 0x40; hash < 0x44; ++hash) request(hash, 16, 16, 20);
    settle();
    for (uint64_t hash = 0x40; hash < 0x44; ++hash) {
        const TextureUse u = use(hash, 20);
        EXPECT_TRUE(u.replaced);
        EXPECT_EQ(u.dimensions, float3(64.0f, 64.0f, 1.0f));
    }
    for (int i = 0; i < 4; ++i) EXPECT_TRUE(requested(*cache, std::to_string(i) + ".png"));
    expectConsistentReplacements();
}

TEST_F(ReplacementCacheTest, APreloadLoadedOnTheSpotStaysForTheLifeOfThePacks) {
    const TestPack pack = makePack(temp.path, "pack",
                                   {{"ro64.json", databaseFile({{"p.png", 0x50}})}, {"p.png", pngFile(64, 64)}});
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.folder, ""}));
    // Preloads were made at loading; one that an edit makes afterwards is loaded on the spot.
    ASSERT_TRUE(cache->setReplacementOperation(0x50, ReplacementOperation::Preload));
    request(0x50, 16, 16, 1);
    ASSERT_TRUE(use(0x50).replaced);

    // Neither shown nor released, it is never trimmed.
    cache->setMemoryLimit(0);
    request(0x51, 4, 4, 1); // a pass, which trims what it may
    EXPECT_EQ(use(0x50).dimensions, float3(64.0f, 64.0f, 1.0f));
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache->evict(9, evicted));
    request(0x52, 4, 4, 10);
    uint64_t used = 0, cached = 0, limit = 0;
    cache->getMemoryStats(used, cached, limit);
    EXPECT_EQ(used, uint64_t(64 * 256));
    EXPECT_EQ(cached, uint64_t(64 * 256));
    expectConsistentReplacements();
}

} // namespace
