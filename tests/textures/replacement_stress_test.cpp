// Packs loaded, cleared and loaded again from two threads while another one requests, uses and
// evicts textures and a fourth one moves the memory limit: streams, loads on the spot and placeholders
// all in flight across unloads. The books must balance, no index may show a lost image, and
// the validation layer (and, in the ThreadSanitizer tree, the sanitizer) must stay silent.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <set>
#include <thread>

#include "tests/textures/replacement_cache_fixture.h"

using namespace RO64;
using namespace texture_test;

namespace {

constexpr uint64_t FirstHash = 0x100;
constexpr uint64_t HashCount = 32;

// Entries under "pre/" are preloaded, under "stall/" loaded by the texture thread, the rest
// streamed with a placeholder.
PackFiles mixedPack(uint64_t firstHash, uint64_t count, uint8_t seed) {
    std::vector<ImageEntry> entries;
    std::vector<LowMip> lowMips;
    PackFiles files;
    const char* folders[] = {"pre/", "stall/", "stream/"};
    for (uint64_t i = 0; i < count; ++i) {
        const std::string path = folders[i % 3] + std::to_string(firstHash + i) + (i % 2 ? ".png" : ".dds");
        entries.push_back({path, firstHash + i});
        files[path] = i % 2 ? pngFile(16, 16, uint8_t(seed + i)) : bc1File(8, 8, uint8_t(seed + i));
        lowMips.push_back({path, 4, 4});
    }
    std::string database = databaseFile(entries);
    database.insert(database.size() - 1, R"(, "operationFilters": [{"wildcard": "pre/*", "operation": "preload"},
        {"wildcard": "stall/*", "operation": "stall"}])");
    files["ro64.json"] = database;
    files["ro64-low-mip-cache.bin"] = lowMipCacheFile(lowMips);
    return files;
}

TEST_F(ReplacementCacheTest, LoadsAndClearsWhileTexturesComeAndGo) {
    const TestPack first = makePack(temp.path, "first", mixedPack(FirstHash, 18, 0));
    const TestPack second = makePack(temp.path, "second", mixedPack(FirstHash + 10, 18, 100));
    std::atomic<bool> stop{false};

    std::thread requester([&] {
        std::set<uint64_t> requested;
        for (uint64_t frame = 1; !stop; frame += 3) {
            // A window of hashes that moves, so that textures go idle and are evicted.
            for (uint64_t i = 0; i < HashCount / 2; ++i) {
                const uint64_t hash = FirstHash + (i + frame / 4) % HashCount;
                if (requested.insert(hash).second)
                    cache->queueTextureUpload(hash, frame, nullptr, 0, 16, 16, 0, LoadTile{}, false);
            }
            cache->waitForUploads();
            cache->incrementLock();
            for (uint64_t i = 0; i < HashCount / 2; ++i) {
                uint32_t index = 0;
                float2 scale;
                float3 dimensions;
                bool replaced = false, mipmaps = false, shifted = false;
                const uint64_t hash = FirstHash + (i + frame / 4) % HashCount;
                if (cache->useTexture(hash, frame, index, scale, dimensions, replaced, mipmaps, shifted)) {
                    EXPECT_NE(cache->getTexture(index), nullptr);
                }
            }
            cache->decrementLock();
            std::vector<uint64_t> evicted;
            cache->evict(frame, evicted);
            for (uint64_t hash : evicted) requested.erase(hash);
        }
    });
    std::thread trimmer([&] {
        for (uint64_t round = 0; !stop; ++round) {
            cache->setMemoryLimit(round % 2 ? 0 : uint64_t(1) << 20);
            uint64_t used = 0, cached = 0, limit = 0;
            cache->getMemoryStats(used, cached, limit);
            EXPECT_LE(used, cached);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // A second tool thread loads and clears too, so that loads overlap.
    std::thread reloader([&] {
        for (int round = 0; round < 10; ++round) {
            EXPECT_TRUE(cache->loadReplacementDirectory({second.folder, ""}));
            cache->clearReplacements();
        }
    });
    for (int round = 0; round < 20; ++round) {
        EXPECT_TRUE(cache->loadReplacementDirectory({first.folder, ""}));
        cache->replaceTexture(FirstHash + 30, "stream/" + std::to_string(FirstHash + 2) + ".dds",
                              ReplacementShift::Half);
        EXPECT_TRUE(cache->loadReplacementDirectories({{first.folder, ""}, {second.zip, ""}}));
        cache->clearReplacements();
    }
    reloader.join();
    stop = true;
    requester.join();
    trimmer.join();

    cache->setMemoryLimit(uint64_t(1) << 20);
    ASSERT_TRUE(cache->loadReplacementDirectories({{first.folder, ""}, {second.zip, ""}}));
    for (uint64_t hash = FirstHash; hash < FirstHash + HashCount; ++hash) request(hash, 16, 16, 1000);
    settle();
    expectConsistentReplacements();
    // Every hash that a pack names shows an image: placeholders have made way for the full ones.
    for (uint64_t hash = FirstHash; hash < FirstHash + 28; ++hash) {
        const TextureUse u = use(hash, 1000);
        EXPECT_TRUE(u.replaced) << std::hex << hash;
        EXPECT_NE(u.dimensions.x, 4.0f) << std::hex << hash;
    }
}

// Two tool threads load one zipped pack of preloaded images over and over while a third
// clears it. Every load and clear must end (a waiter for work that another load or clear
// dropped once slept forever), each load that returns must have brought in every preloaded
// image unless a clear came after it, and the cache must then hold what the last operation
// left.
TEST_F(ReplacementCacheTest, OverlappingLoadsAndClearsEachEnd) {
    constexpr uint64_t ImageCount = 300;
    constexpr int Rounds = 100;
    std::vector<ImageEntry> entries;
    PackFiles files;
    for (uint64_t i = 0; i < ImageCount; ++i) {
        const std::string path = "pre/" + std::to_string(i) + ".png";
        entries.push_back({path, FirstHash + i});
        files[path] = pngFile(16, 16, uint8_t(i));
    }
    files["ro64.json"] = databaseFile(entries, "preload");
    const TestPack pack = makePack(temp.path, "preloads", files);
    makeCache(4);

    auto loads = [&] {
        for (int round = 0; round < Rounds; ++round) EXPECT_TRUE(cache->loadReplacementDirectory({pack.zip, ""}));
    };
    auto clears = [&] {
        for (int round = 0; round < Rounds; ++round) cache->clearReplacements();
    };
    std::future<void> threads[] = {std::async(std::launch::async, loads), std::async(std::launch::async, loads),
                                   std::async(std::launch::async, clears)};
    // Only ever a ceiling: work that ends at all ends long before it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(20);
    for (std::future<void>& thread : threads) {
        if (thread.wait_until(deadline) != std::future_status::ready) {
            // The threads cannot be joined: end the process rather than hang it.
            std::fprintf(stderr, "Overlapping loads and clears did not end.\n");
            std::abort();
        }
        thread.get();
    }

    // Whichever ran last, the packs are either gone or whole.
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        const ReplacementTextureMap& replacements = cache->textureMap.replacementMap;
        EXPECT_EQ(replacements.entries.size(), replacements.hashVersions.empty() ? 0u : ImageCount);
    }
    expectConsistentReplacements();
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.zip, ""}));
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_EQ(cache->textureMap.replacementMap.entries.size(), ImageCount);
}

} // namespace
