// The texture cache on the recording device: what each kind of request builds, requests
// queued while a pass runs, debug names, texture locks, and requests the device refuses.
#include "ro64/textures/texture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>

#include "ro64/hle/framebuffers/cached_palette_textures.h"
#include "ro64/shaders/shader_library.h"
#include "ro64/shaders/texture_decode_constants.h"
#include "tests/support/recording_rhi/recording_device.h"
#include "tests/textures/gated_queue.h"

using namespace RO64;
using rhi_test::recorded;
using texture_test::GatedQueue;

namespace {

// Wraps the queues it creates so that they share one gate. With the gate closed, a pass halts at
// its GPU wait, which gives a test time to queue more requests behind it.
class GatedDevice : public rhi_test::RecordingDevice {
public:
    std::unique_ptr<rhi::RenderCommandQueue> createCommandQueue(rhi::RenderCommandListType type) override {
        std::unique_ptr<rhi::RenderCommandQueue> queue = RecordingDevice::createCommandQueue(type);
        // A refused queue stays null, so the caller sees the refusal instead of a wrapper around
        // nothing.
        return queue != nullptr ? std::make_unique<GatedQueue>(std::move(queue), gate) : nullptr;
    }
    texture_test::FenceGate gate;
};

// Runs a cache on the recording device, where the calls of a pass can be counted and its textures
// inspected without a GPU.
class TextureCacheTest : public testing::Test {
protected:
    void SetUp() override {
        // Empty descriptions are enough for the recording device; the cache only needs the decode
        // layout and pipeline to exist.
        library.textureDecodeLayout = device.createPipelineLayout({});
        library.textureDecode = device.createComputePipeline({});
        cache = makeCache();
    }

    // Caches made here share the workers and the library, which lets a test run two side by side.
    std::unique_ptr<TextureCache> makeCache() {
        auto made = std::make_unique<TextureCache>(&directWorker, &copyWorker, 1, &library);
        EXPECT_TRUE(made->valid());
        return made;
    }

    // Queues a 16 × 8 tile, which is 2 × 1 groups of 8 × 8 when decoded; without decode the bytes
    // are kept as a raw region. byteCount can state more than the 4096 bytes in the buffer, as the
    // test of refused requests does.
    void queue(TextureCache& target, uint64_t hash, uint64_t frame, bool decode, int32_t byteCount = 4096) {
        LoadTile tile;
        tile.siz = 2;
        tile.line = 4;
        target.queueTextureUpload(hash, frame, tmem.data(), byteCount, 16, 8, 0, tile, decode);
    }

    // Counts over the device's whole life, so a test with several passes sees their sum.
    size_t count(const std::string& op) const { return device.callsOf(op).size(); }

    // Members are destroyed in reverse order, so the cache goes before the library, workers and
    // device it was given pointers to. Keep the device first and the cache last.
    GatedDevice device;
    RenderWorker directWorker{&device, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copyWorker{&device, "Texture Copy", rhi::RenderCommandListType::COPY};
    ShaderLibrary library{false, false};
    std::vector<uint8_t> tmem = std::vector<uint8_t>(4096, 0x3C);
    std::unique_ptr<TextureCache> cache;
};

TEST_F(TextureCacheTest, EachKindOfRequestBuildsItsTextures) {
    // The three requests are queued while a first pass (of a request by hash) waits for the
    // GPU, so that the next pass takes them together.
    device.gate.close();
    cache->queueTextureUpload(0xF, 3, nullptr, 0, 4, 4, 0, LoadTile{}, false);
    // Without this wait the first pass might not have begun yet and could take the next three
    // requests as well, which would change the counts below.
    device.gate.waitForArrival();
    cache->queueTextureUpload(0x1, 3, nullptr, 0, 16, 8, 0, LoadTile{}, false); // by hash alone
    queue(*cache, 0x2, 3, false);                                              // a raw TMEM region
    queue(*cache, 0x3, 3, true);                                               // a tile to decode
    device.gate.open();
    cache->waitForUploads();

    uint32_t index = 0;
    float2 scale;
    float3 dimensions;
    // All start true, so that the false values expected below must have been written by the
    // look-up.
    bool replaced = true, mipmaps = true, shifted = true;
    ASSERT_TRUE(cache->useTexture(0x1, 3, index, scale, dimensions, replaced, mipmaps, shifted));
    EXPECT_EQ(dimensions, float3(16.0f, 8.0f, 1.0f));
    EXPECT_FALSE(replaced);
    const CachedTexture* byHash = cache->getTexture(index);
    ASSERT_NE(byHash, nullptr);
    EXPECT_EQ(byHash->texture, nullptr);
    EXPECT_EQ(byHash->format, rhi::RenderFormat::R8_UINT);
    EXPECT_TRUE(byHash->bytesTMEM.empty());
    EXPECT_EQ(recorded(byHash->tmem.get()).desc.dimension, rhi::RenderTextureDimension::TEXTURE_1D);
    // A request without bytes still gets a TMEM texture, one texel wide.
    EXPECT_EQ(recorded(byHash->tmem.get()).desc.width, 1u);

    ASSERT_TRUE(cache->useTexture(0x2, 3, index));
    const CachedTexture* region = cache->getTexture(index);
    EXPECT_EQ(region->texture, nullptr);
    EXPECT_EQ(region->format, rhi::RenderFormat::R8_UINT);
    EXPECT_EQ(recorded(region->tmem.get()).desc.width, 4096u);

    ASSERT_TRUE(cache->useTexture(0x3, 3, index));
    const CachedTexture* decoded = cache->getTexture(index);
    ASSERT_NE(decoded->texture, nullptr);
    EXPECT_EQ(decoded->format, rhi::RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(recorded(decoded->texture.get()).desc.width, 16u);
    // An index beyond the table gives null.
    EXPECT_EQ(cache->getTexture(1000), nullptr);

    // Each pass: one copy submission, one direct submission, one wait. The second made two
    // TMEM copies and one decode of 2 × 1 groups.
    EXPECT_EQ(count("execute"), 4u);
    EXPECT_EQ(count("wait"), 2u);
    EXPECT_EQ(count("copyTextureRegion"), 2u);
    const auto dispatches = device.callsOf("dispatch");
    ASSERT_EQ(dispatches.size(), 1u);
    EXPECT_EQ(dispatches[0]->x, 2u);
    EXPECT_EQ(dispatches[0]->y, 1u);
}

// Tiles are sorted by their group count rounded up to a power of two, cut into batches, and tiles
// of equal count in a batch share one dispatch: x is the rounded count and z the number of tiles.
TEST_F(TextureCacheTest, APassDecodesInBatchesWithOneDispatchPerRoundedGroupCount) {
    device.gate.close();
    cache->queueTextureUpload(0xF, 0, nullptr, 0, 4, 4, 0, LoadTile{}, false);
    device.gate.waitForArrival();
    // Tiles of 2, 3 and 4 groups among a batch and 5 of one group; 3 and 4 round to the same
    // count.
    LoadTile tile;
    tile.siz = 2;
    tile.line = 4;
    const auto request = [&](uint64_t hash, uint32_t width, uint32_t height) {
        cache->queueTextureUpload(hash, 0, tmem.data(), int32_t(tmem.size()), width, height, 0, tile, true);
    };
    // Larger tiles are queued before and after the small ones, so the expected order can only come
    // from sorting.
    request(0x100, 16, 8);
    request(0x101, 24, 8);
    for (uint64_t i = 0; i < TextureDecodeBatchSize + 5; ++i) request(0x200 + i, 8, 8);
    request(0x102, 16, 16);
    // 9 × 2 texels need 2 × 1 groups, so this tile joins the 16 × 8 one.
    request(0x103, 9, 2);
    device.gate.open();
    cache->waitForUploads();

    const auto sets = device.callsOf("setComputeDescriptorSet");
    ASSERT_EQ(sets.size(), 2u);
    // Both batches belong to one pass, so the second needs a set of its own while the first is
    // still in use.
    EXPECT_NE(sets[0]->object, sets[1]->object);
    const auto dispatches = device.callsOf("dispatch");
    // The first batch is filled by one-group tiles. The second takes the 5 left over, then the two
    // tiles of 2 groups (0x100, 0x103), then those of 3 and 4 (0x101, 0x102), both dispatched as
    // 4.
    const std::vector<std::array<uint32_t, 3>> expected = {
        {1, 1, TextureDecodeBatchSize}, {1, 1, 5}, {2, 1, 2}, {4, 1, 2}};
    ASSERT_EQ(dispatches.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((std::array<uint32_t, 3>{dispatches[i]->x, dispatches[i]->y, dispatches[i]->z}), expected[i])
            << "dispatch " << i;
    }
    uint32_t index = 0;
    // Takes the larger tiles and the first and last of the small ones, so both batches are
    // covered.
    for (uint64_t hash : {0x100ull, 0x101ull, 0x102ull, 0x103ull, 0x200ull, 0x200ull + TextureDecodeBatchSize + 4}) {
        EXPECT_TRUE(cache->useTexture(hash, 0, index)) << std::hex << hash;
    }
}

TEST_F(TextureCacheTest, PalettesAreFoundByHash) {
    queue(*cache, 0x77, 2, false);
    cache->waitForUploads();
    CachedPaletteTextures palettes(*cache);
    rhi::RenderTexture* palette = palettes.findPaletteTexture(0x77, 5);
    ASSERT_NE(palette, nullptr);
    EXPECT_EQ(recorded(palette).desc.format, rhi::RenderFormat::R8_UINT);
    EXPECT_EQ(palettes.findPaletteTexture(0x78, 5), nullptr);
    // The look-up marked it used in frame 5: an eviction at frame 12 keeps it.
    std::vector<uint64_t> evicted;
    // Created in frame 2 and used in frame 5, the texture needs 8 idle frames and has 7. Counted
    // from frame 2 it would have 10 and go.
    EXPECT_FALSE(cache->evict(12, evicted));
}

TEST_F(TextureCacheTest, RequestsQueuedDuringAPassWaitForTheNextOne) {
    device.gate.close();
    queue(*cache, 0xA, 1, true);
    device.gate.waitForArrival(); // the pass of 0xA waits for the GPU
    queue(*cache, 0xB, 1, true);
    // The wait needs its own thread, because it cannot end while the gate is closed and this
    // thread has to open it. It must also cover 0xB, which was queued while a pass was already
    // running.
    std::thread waiter([this] { cache->waitForUploads(); });
    device.gate.open();
    waiter.join();

    uint32_t index = 0;
    EXPECT_TRUE(cache->useTexture(0xA, 1, index));
    EXPECT_TRUE(cache->useTexture(0xB, 1, index));
    // Two waits and two dispatches show that 0xB got a pass of its own instead of joining the one
    // under way.
    EXPECT_EQ(count("wait"), 2u);
    EXPECT_EQ(count("dispatch"), 2u);
}

// Collects the numbers that follow the prefix in the names of the device's textures. They are
// sorted so that callers can compare neighbours whatever order the textures were made in.
std::vector<uint64_t> numbersNamed(const rhi_test::RecordingDevice& device, const std::string& prefix) {
    std::vector<uint64_t> numbers;
    for (const rhi_test::RecordingTexture* texture : device.textures) {
        // Searching back from position 0 matches only at the start of the name, which makes this a
        // prefix test.
        if (texture->name.rfind(prefix, 0) == 0) numbers.push_back(std::stoull(texture->name.substr(prefix.size())));
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

// The counters are shared by all caches in the process, so only the differences between numbers
// are checked; earlier tests may have used up the first ones. TMEM and RGBA32 textures count
// separately, and the raw region has no RGBA32 texture, hence three names against two.
TEST_F(TextureCacheTest, DebugNamesAreNumberedAcrossCaches) {
    queue(*cache, 0x1, 1, true);
    queue(*cache, 0x2, 1, false);
    cache->waitForUploads();
    std::unique_ptr<TextureCache> second = makeCache();
    queue(*second, 0x1, 1, true);
    second->waitForUploads();

    const std::vector<uint64_t> tmemNumbers = numbersNamed(device, "Texture Cache TMEM #");
    ASSERT_EQ(tmemNumbers.size(), 3u);
    EXPECT_EQ(tmemNumbers[1], tmemNumbers[0] + 1);
    EXPECT_EQ(tmemNumbers[2], tmemNumbers[0] + 2);
    const std::vector<uint64_t> rgbaNumbers = numbersNamed(device, "Texture Cache RGBA32 #");
    ASSERT_EQ(rgbaNumbers.size(), 2u);
    EXPECT_EQ(rgbaNumbers[1], rgbaNumbers[0] + 1);
}

// Eviction takes a texture out of the table at once, but its GPU objects live on while any lock is
// held. A pointer from getTexture therefore stays usable until its holder drops the lock.
TEST_F(TextureCacheTest, EvictedTexturesLiveUntilTheLastLockGoes) {
    queue(*cache, 0x1, 0, true);
    cache->waitForUploads();
    // Counts the device's live textures, among them the two of this request: its TMEM and its
    // decoded image.
    const size_t made = device.textures.size();

    cache->incrementLock();
    cache->incrementLock();
    uint32_t index = 0;
    ASSERT_TRUE(cache->useTexture(0x1, 0, index));
    CachedTexture* held = cache->getTexture(index);
    std::vector<uint64_t> evicted;
    ASSERT_TRUE(cache->evict(8, evicted));
    EXPECT_EQ(evicted, std::vector<uint64_t>{0x1});
    EXPECT_FALSE(cache->useTexture(0x1, 8, index));
    EXPECT_EQ(cache->getTexture(0), nullptr);

    cache->decrementLock();
    // One of the two locks remains, so nothing has been destroyed yet.
    EXPECT_EQ(device.textures.size(), made);
    EXPECT_NE(held->tmem, nullptr); // still usable by the lock's holder
    cache->decrementLock();
    EXPECT_EQ(device.textures.size(), made - 2);
}

TEST_F(TextureCacheTest, RequestsTheDeviceRefusesAreDroppedWithALineEach) {
    queue(*cache, 0x1, 0, true);
    // The wait also makes sure that no pass is running when the flag changes; from here on,
    // refusals hit the textures of the requests themselves.
    cache->waitForUploads(); // the pass's slots exist now
    device.refuseCreates = true;
    testing::internal::CaptureStderr();
    queue(*cache, 0x2, 0, true);
    queue(*cache, 0x3, 0, false);
    // One byte more than TMEM holds, so this request is turned away for its size and gets a
    // different message.
    queue(*cache, 0x4, 0, false, 4097);
    cache->waitForUploads();
    const std::string errors = testing::internal::GetCapturedStderr();
    device.refuseCreates = false;

    uint32_t index = 0;
    EXPECT_TRUE(cache->useTexture(0x1, 0, index));
    EXPECT_FALSE(cache->useTexture(0x2, 0, index));
    EXPECT_FALSE(cache->useTexture(0x3, 0, index));
    EXPECT_FALSE(cache->useTexture(0x4, 0, index));
    // Three requests fail, and each may write exactly one line.
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 3) << errors;
    EXPECT_NE(errors.find("texture 0000000000000002 dropped"), std::string::npos) << errors;
    EXPECT_NE(errors.find("request 0000000000000004 carries 4097 TMEM bytes"), std::string::npos) << errors;

    // The device works again: so does the cache.
    queue(*cache, 0x2, 1, true);
    cache->waitForUploads();
    EXPECT_TRUE(cache->useTexture(0x2, 1, index));
}

TEST(TextureCacheSetUp, ACacheWithoutItsDeviceObjectsRefusesRequests) {
    rhi_test::RecordingDevice device;
    RenderWorker directWorker{&device, "Texture Direct", rhi::RenderCommandListType::DIRECT};
    RenderWorker copyWorker{&device, "Texture Copy", rhi::RenderCommandListType::COPY};
    ShaderLibrary library{false, false};
    // Set after the workers are built, so that they have their objects and only the cache's own
    // set-up fails.
    device.refuseCreates = true;
    TextureCache cache(&directWorker, &copyWorker, 1, &library);
    EXPECT_FALSE(cache.valid());
    testing::internal::CaptureStderr();
    cache.queueTextureUpload(0x1, 0, nullptr, 0, 4, 4, 0, LoadTile{}, false);
    // Must return even though the request was refused and no upload will follow.
    cache.waitForUploads();
    EXPECT_NE(testing::internal::GetCapturedStderr().find("could not be set up"), std::string::npos);
}

} // namespace
