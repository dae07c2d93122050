/*
 * Sets up a texture cache on the base fixture's device and takes it down in an order that its
 * threads can survive. SetUp creates the gated device, the two workers and the shader library
 * before the cache, which is handed raw pointers to the workers and the library. Tests then call
 * request, use and settle, and expectConsistentReplacements recounts the replacement map under the
 * cache's own mutex.
 */
#include "tests/textures/replacement_cache_fixture.h"

#include <unordered_set>

namespace texture_test {

using namespace RO64;

void ReplacementCacheTest::SetUp() {
    TextureDeviceTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the code below would run without a usable device.
    if (HasFatalFailure()) return;
    gatedDevice = std::make_unique<CopyGatedDevice>(device.get());
    directWorker = std::make_unique<RenderWorker>(gatedDevice.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
    copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
    ASSERT_TRUE(directWorker->valid() && copyWorker->valid());
    library = std::make_unique<ShaderLibrary>(false, false);
    library->setupCommonShaders(renderInterface.get(), device.get());
    makeCache(2);
}

void ReplacementCacheTest::TearDown() {
    // The gate opens first, since a thread still held at it could keep the cache from stopping.
    // The pointer is null when SetUp returned early.
    if (gatedDevice != nullptr) gatedDevice->gate.open();
    cache.reset();
    TextureDeviceTest::TearDown();
}

void ReplacementCacheTest::releaseTextureObjects() {
    cache.reset();
    library.reset();
    copyWorker.reset();
    directWorker.reset();
    gatedDevice.reset();
}

void ReplacementCacheTest::makeCache(uint32_t streamThreads) {
    // Assigning alone would build the new cache while the old one still ran on the same workers.
    cache.reset();
    cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), streamThreads, library.get());
    ASSERT_TRUE(cache->valid());
    cache->setMemoryLimit(uint64_t(512) << 20);
}

void ReplacementCacheTest::request(uint64_t hash, uint32_t width, uint32_t height, uint64_t frame) {
    cache->queueTextureUpload(hash, frame, nullptr, 0, width, height, 0, LoadTile{}, false);
    cache->waitForUploads();
}

TextureUse ReplacementCacheTest::use(uint64_t hash, uint64_t frame) {
    TextureUse u;
    uint32_t index = 0;
    bool mipmaps = false;
    bool shifted = false;
    u.found = cache->useTexture(hash, frame, index, u.scale, u.dimensions, u.replaced, mipmaps, shifted);
    return u;
}

void ReplacementCacheTest::settle() {
    // Streams come first because they deliver the images that the second wait is for.
    cache->waitForStreams(false);
    cache->waitForReplacements();
}

void ReplacementCacheTest::expectConsistentReplacements() {
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    const TextureCacheMap& map = cache->textureMap;
    const ReplacementTextureMap& replacements = map.replacementMap;
    std::unordered_set<const CachedTexture*> owned;
    uint64_t bytes = 0;
    for (const auto& [key, entry] : replacements.entries) {
        EXPECT_TRUE(owned.insert(entry.texture.get()).second) << entry.relativePath << " is held twice";
        bytes += entry.texture->memorySize;
    }
    for (const auto& [path, lowMip] : replacements.lowMipTextures) {
        owned.insert(lowMip.texture.get());
        bytes += lowMip.texture->memorySize;
    }
    EXPECT_EQ(replacements.cachedBytes, bytes);
    // Images in use are a part of those held, so their bytes can at most equal the total.
    EXPECT_LE(replacements.usedBytes, replacements.cachedBytes);
    for (uint32_t index = 0; index < map.indexCount(); ++index) {
        if (map.textureReplacements[index] != nullptr) {
            EXPECT_TRUE(owned.contains(map.textureReplacements[index])) << "index " << index << " shows a lost image";
        }
    }
}

} // namespace texture_test
