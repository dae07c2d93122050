// Texture requests: what reaches the cache's upload queue, and when.
#include <gtest/gtest.h>

#include <cstring>

#include <xxhash.h>

#include "ro64/textures/texture_request_tracker.h"
#include "tests/textures/pack_fixtures.h"

using namespace RO64;

namespace {

// The arguments of one queueTextureUpload call, kept so that a test can check them after the
// tracker has returned.
struct Upload {
    uint64_t hash;
    uint64_t creationFrame;
    std::vector<uint8_t> bytes;
    uint32_t width;
    uint32_t height;
    int32_t tlut;
    LoadTile tile;
    bool decodeTMEM;
};

// Stands in for the cache and uploads nothing. It does not drop repeated hashes, so the length of
// uploads shows how often the tracker itself let a request through.
class RecordingQueue : public TextureUploadQueue {
public:
    void queueTextureUpload(uint64_t hash, uint64_t creationFrame, const uint8_t* bytes, int32_t byteCount,
                            uint32_t width, uint32_t height, int32_t tlut, const LoadTile& tile,
                            bool decodeTMEM) override {
        std::vector<uint8_t> copy;
        // A request by hash alone passes null here and is recorded with an empty vector; otherwise
        // the bytes are copied, so the record does not depend on the caller's memory.
        if (bytes != nullptr) copy.assign(bytes, bytes + byteCount);
        uploads.push_back({hash, creationFrame, std::move(copy), width, height, tlut, tile, decodeTMEM});
    }
    std::vector<Upload> uploads;
};

struct Dump {
    uint64_t hash;
    uint16_t width;
    uint16_t height;
    int32_t tlut;
    bool writePNG;
};

// Keeps the dump calls in order, without the tile, and writes no files.
class RecordingDumps : public TextureDumpHook {
public:
    void dumpTexture(uint64_t hash, const LoadTile&, uint16_t width, uint16_t height, int32_t tlut,
                     bool writePNG) override {
        dumps.push_back({hash, width, height, tlut, writePNG});
    }
    std::vector<Dump> dumps;
};

// Compares the whole object with a value-initialised tile, so one field carried over from the
// request is enough to make it false.
bool isZero(const LoadTile& tile) {
    const LoadTile zero{};
    return std::memcmp(&tile, &zero, sizeof tile) == 0;
}

class TextureRequestTest : public testing::Test {
protected:
    // The tile's fields are set to nonzero values so that a tile passed on by mistake cannot look
    // like the zero tile that region requests must queue.
    TextureRequestTest() {
        const std::string noise = noiseBytes(TMEMBytes, 5);
        tmem.assign(noise.begin(), noise.end());
        tile.siz = 2;
        tile.line = 4;
        tile.tmem = 16;
        tile.palette = 3;
    }

    TMEMImage image() const { return TMEMImage(tmem.data(), TMEMBytes); }

    std::vector<uint8_t> tmem;
    LoadTile tile;
    RecordingQueue cache;
    TextureRequestTracker tracker;
};

// The second request comes in frame 8 and returns the same hash, but the only upload keeps frame
// 7, the frame of the first request. Forgetting the hash makes the request in frame 9 count as
// new.
TEST_F(TextureRequestTest, ATileIsQueuedOnceUntilItsHashIsForgotten) {
    const uint64_t hash = tracker.requestTileTexture(image(), tile, cache, 7, 16, 8, 0x8000);
    EXPECT_EQ(hash, computeTMEMHash(image(), tile, 16, 8, 0x8000, CurrentTMEMHashVersion));
    EXPECT_EQ(tracker.requestTileTexture(image(), tile, cache, 8, 16, 8, 0x8000), hash);
    ASSERT_EQ(cache.uploads.size(), 1u);
    const Upload& upload = cache.uploads[0];
    EXPECT_EQ(upload.hash, hash);
    EXPECT_EQ(upload.creationFrame, 7u);
    EXPECT_EQ(upload.bytes, tmem);
    EXPECT_EQ(upload.width, 16u);
    EXPECT_EQ(upload.height, 8u);
    EXPECT_EQ(upload.tlut, 0x8000);
    EXPECT_EQ(std::memcmp(&upload.tile, &tile, sizeof tile), 0);
    EXPECT_TRUE(upload.decodeTMEM);

    // 12345 was never requested; a list of evicted hashes may hold ones the tracker does not know.
    const uint64_t evicted[] = {hash, 12345};
    tracker.forgetEvictedTextures(evicted);
    tracker.requestTileTexture(image(), tile, cache, 9, 16, 8, 0x8000);
    ASSERT_EQ(cache.uploads.size(), 2u);
    EXPECT_EQ(cache.uploads[1].creationFrame, 9u);
}

// A 4-bit tile's palette region is 256 bytes from its palette's start: palette 15's
// reaches 128 bytes past TMEM, which hash as zeros.
TEST_F(TextureRequestTest, ARegionHashesItsBytesThenItsPlace) {
    // The reference is 260 bytes long: the last 128 of TMEM, 128 zeros, then offset and size as
    // 16-bit little-endian numbers, 3968 being 0x0F80 and 256 being 0x0100. Picture size and TLUT
    // mode are not part of it.
    std::vector<uint8_t> expected(tmem.begin() + 3968, tmem.end());
    expected.resize(256, 0);
    expected.insert(expected.end(), {0x80, 0x0F, 0x00, 0x01}); // offset 3968, 256 bytes
    const uint64_t hash = tracker.requestTMEMRegionTexture(image(), tile, cache, 3, 3968, 256, 16, 16, 0x8000);
    EXPECT_EQ(hash, XXH3_64bits(expected.data(), expected.size()));
    tracker.requestTMEMRegionTexture(image(), tile, cache, 4, 3968, 256, 16, 16, 0x8000);
    ASSERT_EQ(cache.uploads.size(), 1u);
    const Upload& upload = cache.uploads[0];
    // The upload carries all of TMEM, not just the hashed region. The tile and the 0x8000 of the
    // request are replaced by zeros, since nothing is to be decoded from it as a tile.
    EXPECT_EQ(upload.bytes, tmem);
    EXPECT_EQ(upload.tlut, 0);
    EXPECT_TRUE(isZero(upload.tile));
    EXPECT_FALSE(upload.decodeTMEM);
}

// The hash is given by the caller, not computed, but it is held back on the second request just
// like a computed one.
TEST_F(TextureRequestTest, AHashAloneIsQueuedWithoutBytes) {
    tracker.requestTextureByHash(cache, 2, 64, 32, 0xABCD);
    tracker.requestTextureByHash(cache, 3, 64, 32, 0xABCD);
    ASSERT_EQ(cache.uploads.size(), 1u);
    const Upload& upload = cache.uploads[0];
    EXPECT_EQ(upload.hash, 0xABCDu);
    EXPECT_TRUE(upload.bytes.empty());
    EXPECT_EQ(upload.width, 64u);
    EXPECT_EQ(upload.height, 32u);
    EXPECT_TRUE(isZero(upload.tile));
    EXPECT_FALSE(upload.decodeTMEM);
}

// The first request runs without a hook, so the tile's hash is already known when the dumper is
// set. Its dump must still arrive, which shows that the check for repeated uploads does not stop
// dumps.
TEST_F(TextureRequestTest, WhileDumpingEveryRequestWithAPictureSizeIsHandedToTheDumper) {
    tracker.requestTileTexture(image(), tile, cache, 1, 16, 8, 0);
    RecordingDumps dumper;
    tracker.setDumpHook(&dumper);
    const uint64_t tileHash = tracker.requestTileTexture(image(), tile, cache, 1, 16, 8, 0);
    const uint64_t regionHash = tracker.requestTMEMRegionTexture(image(), tile, cache, 1, 0, 4096, 512, 8, 0);
    // These three must add nothing to the dumps: a region of width 0, one of width 4097, and a
    // bare hash that brings no TMEM bytes.
    tracker.requestTMEMRegionTexture(image(), tile, cache, 1, 0, 4096, 0, 8, 0);
    tracker.requestTMEMRegionTexture(image(), tile, cache, 1, 0, 4096, 4097, 1, 0);
    tracker.requestTextureByHash(cache, 1, 8, 8, 99);
    // Clearing the hook ends the dumping, and also keeps the tracker from holding a pointer to the
    // local dumper once the test returns.
    tracker.setDumpHook(nullptr);
    tracker.requestTileTexture(image(), tile, cache, 1, 16, 8, 0);
    ASSERT_EQ(dumper.dumps.size(), 2u);
    EXPECT_EQ(dumper.dumps[0].hash, tileHash);
    EXPECT_TRUE(dumper.dumps[0].writePNG);
    EXPECT_EQ(dumper.dumps[1].hash, regionHash);
    EXPECT_EQ(dumper.dumps[1].width, 512);
    EXPECT_FALSE(dumper.dumps[1].writePNG);
}

} // namespace
