// Replacement tests on the software device: a texture cache whose stream threads submit
// through gated copy queues, textures requested by hash, and what useTexture reports.
#pragma once

#include <memory>
#include <vector>

#include "ro64/shaders/shader_library.h"
#include "ro64/textures/texture_cache.h"
#include "tests/textures/gated_queue.h"
#include "tests/textures/replacement_packs.h"
#include "tests/textures/texture_gpu_fixture.h"

namespace texture_test {

struct TextureUse {
    bool found = false;
    bool replaced = false;
    RO64::float2 scale;
    RO64::float3 dimensions; // the replacement's (width, height, mips) when replaced
};

class ReplacementCacheTest : public TextureDeviceTest {
protected:
    void SetUp() override;
    // The cache's threads stop before the device is waited for: they may still submit.
    void TearDown() override;
    void releaseTextureObjects() override;

    // Replaces the cache by one with that many stream threads.
    void makeCache(uint32_t streamThreads);
    // Queues a request by hash alone (no TMEM bytes) and waits until it is in the table.
    void request(uint64_t hash, uint32_t width, uint32_t height, uint64_t frame = 1);
    TextureUse use(uint64_t hash, uint64_t frame = 1);
    // Waits until the streams in flight are done and their images shown.
    void settle();
    // Checks the replacement map's books: every image an index shows is owned by the map,
    // and the byte counts are those of the images it holds.
    void expectConsistentReplacements();

    std::unique_ptr<CopyGatedDevice> gatedDevice; // the stream threads' copy queues are gated
    std::unique_ptr<RO64::RenderWorker> directWorker;
    std::unique_ptr<RO64::RenderWorker> copyWorker;
    std::unique_ptr<RO64::ShaderLibrary> library;
    std::unique_ptr<RO64::TextureCache> cache;
    TempFolder temp;
};

} // namespace texture_test
