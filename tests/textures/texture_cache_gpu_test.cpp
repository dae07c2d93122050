// The texture cache on the software device: a batch of requests of every format, size and
// palette mode decoded on the GPU equals the CPU decoder byte for byte; requests the device
// cannot build are dropped without holding up the rest.
#include "ro64/textures/texture_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "ro64/shaders/shader_library.h"
#include "ro64/textures/tmem_texel_decode.h"
#include "tests/textures/texture_gpu_fixture.h"

using namespace RO64;
using namespace texture_test;

namespace {

class TextureCacheOnDevice : public TextureDeviceTest {
protected:
    void SetUp() override {
        TextureDeviceTest::SetUp();
        if (HasFatalFailure()) return;
        directWorker =
            std::make_unique<RenderWorker>(device.get(), "Texture Direct", rhi::RenderCommandListType::DIRECT);
        copyWorker = std::make_unique<RenderWorker>(device.get(), "Texture Copy", rhi::RenderCommandListType::COPY);
        ASSERT_TRUE(directWorker->valid() && copyWorker->valid());
        library = std::make_unique<ShaderLibrary>(false, false);
        library->setupCommonShaders(renderInterface.get(), device.get());
        ASSERT_NE(library->textureDecode, nullptr);
        cache = std::make_unique<TextureCache>(directWorker.get(), copyWorker.get(), 1, library.get());
        ASSERT_TRUE(cache->valid());
    }

    void releaseTextureObjects() override {
        cache.reset();
        library.reset();
        copyWorker.reset();
        directWorker.reset();
    }

    std::unique_ptr<RenderWorker> directWorker;
    std::unique_ptr<RenderWorker> copyWorker;
    std::unique_ptr<ShaderLibrary> library;
    std::unique_ptr<TextureCache> cache;
};

struct Request {
    uint64_t hash;
    LoadTile tile;
    uint32_t width;
    uint32_t height;
    int32_t tlut;
};

TEST_F(TextureCacheOnDevice, EveryFormatDecodesAsTheCPUDecoder) {
    std::array<uint8_t, TMEMBytes> tmem;
    for (uint32_t i = 0; i < TMEMBytes; ++i) tmem[i] = uint8_t((i * 167 + (i >> 7) * 29) ^ 0x5A);

    // Every format (3 bits) and size with each palette mode; lines, starts and palettes vary so
    // that odd rows swap, rows wrap at the end of TMEM (or of its lower half) and lines of 0
    // occur. Sizes are not multiples of the 8 × 8 groups.
    std::vector<Request> requests;
    const int32_t tluts[] = {TLUTNone, TLUTRGBA16, TLUTIA16};
    for (uint8_t fmt = 0; fmt < 8; ++fmt) {
        for (uint8_t siz = 0; siz < 4; ++siz) {
            for (int32_t tlut : tluts) {
                const uint32_t i = uint32_t(requests.size());
                Request r;
                r.hash = 0x1000 + i;
                r.tile.fmt = fmt;
                r.tile.siz = siz;
                r.tile.line = uint16_t(i % 7);
                r.tile.tmem = uint16_t((i * 53) % 512);
                r.tile.palette = uint8_t(i % 16);
                r.width = 5 + i % 13;
                r.height = 3 + i % 10;
                r.tlut = tlut;
                requests.push_back(r);
            }
        }
    }
    for (const Request& r : requests) {
        cache->queueTextureUpload(r.hash, 1, tmem.data(), int32_t(tmem.size()), r.width, r.height, r.tlut, r.tile,
                                  true);
    }
    cache->waitForUploads();

    for (const Request& r : requests) {
        SCOPED_TRACE(testing::Message() << "fmt " << int(r.tile.fmt) << " siz " << int(r.tile.siz) << " tlut "
                                        << r.tlut << " line " << r.tile.line << " tmem " << r.tile.tmem);
        uint32_t index = 0;
        ASSERT_TRUE(cache->useTexture(r.hash, 1, index));
        CachedTexture* texture = cache->getTexture(index);
        ASSERT_NE(texture, nullptr);
        ASSERT_NE(texture->texture, nullptr);
        EXPECT_EQ(texture->format, rhi::RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(texture->bytesTMEM.size(), TMEMBytes);

        std::vector<uint32_t> expected;
        decodeTMEMToRGBA32(tmem, r.tile, r.width, r.height, r.tlut, expected);
        const std::vector<uint8_t> read =
            readMip(texture->texture.get(), rhi::RenderFormat::R8G8B8A8_UNORM, 0, r.width, r.height);
        ASSERT_EQ(read.size(), expected.size() * 4);
        EXPECT_EQ(std::memcmp(read.data(), expected.data(), read.size()), 0);
    }
}

// A pass decodes its tiles in batches (one set of texture arrays each), ordered by their
// work groups, and a tile of more groups than a dispatch is wide in rows of groups. A later,
// smaller pass reuses the first batch's set after its textures were evicted and destroyed.
TEST_F(TextureCacheOnDevice, BatchesAndLargeTilesDecodeAsTheCPUDecoder) {
    std::array<uint8_t, TMEMBytes> tmem;
    for (uint32_t i = 0; i < TMEMBytes; ++i) tmem[i] = uint8_t(i * 97 + (i >> 9));
    const auto request = [](uint64_t hash, uint32_t width, uint32_t height) {
        Request r;
        r.hash = hash;
        r.tile.fmt = uint8_t(hash % 5);
        r.tile.siz = uint8_t(hash % 4);
        r.tile.line = uint16_t(1 + hash % 9);
        r.tile.tmem = uint16_t((hash * 37) % 512);
        r.tile.palette = uint8_t(hash % 16);
        r.width = width;
        r.height = height;
        r.tlut = hash % 3 == 0 ? TLUTRGBA16 : TLUTNone;
        return r;
    };
    const auto decodeAndCompare = [&](const std::vector<Request>& requests, uint64_t frame) {
        for (const Request& r : requests) {
            cache->queueTextureUpload(r.hash, frame, tmem.data(), int32_t(tmem.size()), r.width, r.height, r.tlut,
                                      r.tile, true);
        }
        cache->waitForUploads();
        for (const Request& r : requests) {
            SCOPED_TRACE(testing::Message() << "hash " << r.hash << ", " << r.width << " x " << r.height);
            uint32_t index = 0;
            ASSERT_TRUE(cache->useTexture(r.hash, frame, index));
            CachedTexture* texture = cache->getTexture(index);
            ASSERT_NE(texture, nullptr);
            ASSERT_NE(texture->texture, nullptr);
            std::vector<uint32_t> expected;
            decodeTMEMToRGBA32(tmem, r.tile, r.width, r.height, r.tlut, expected);
            const std::vector<uint8_t> read =
                readMip(texture->texture.get(), rhi::RenderFormat::R8G8B8A8_UNORM, 0, r.width, r.height);
            ASSERT_EQ(read.size(), expected.size() * 4);
            EXPECT_EQ(std::memcmp(read.data(), expected.data(), read.size()), 0);
        }
    };

    // 300 tiles of many sizes, more than a batch. Tile 10 has 256 × 257 groups, in rows of a
    // dispatch's width.
    std::vector<Request> requests;
    for (uint64_t i = 0; i < 300; ++i) {
        requests.push_back(i == 10 ? request(0x2000 + i, 2048, 2056)
                                   : request(0x2000 + i, 1 + uint32_t(i % 23), 1 + uint32_t(i % 17)));
    }
    decodeAndCompare(requests, 1);

    std::vector<uint64_t> evicted;
    cache->incrementLock();
    ASSERT_TRUE(cache->evict(1000, evicted));
    EXPECT_EQ(evicted.size(), requests.size());
    cache->decrementLock();

    decodeAndCompare({request(0x3001, 9, 7), request(0x3002, 16, 3)}, 1001);
}

TEST_F(TextureCacheOnDevice, ARequestTheDeviceCannotBuildIsDroppedWithALine) {
    std::array<uint8_t, TMEMBytes> tmem{};
    LoadTile tile;
    tile.siz = 2;
    tile.line = 4;
    testing::internal::CaptureStderr();
    cache->queueTextureUpload(0xA, 1, tmem.data(), int32_t(tmem.size()), 32, 32, 0, tile, true);
    // Wider than any texture the device makes.
    cache->queueTextureUpload(0xB, 1, tmem.data(), int32_t(tmem.size()), 65535, 1, 0, tile, true);
    cache->queueTextureUpload(0xC, 1, tmem.data(), int32_t(tmem.size()), 16, 16, 0, tile, true);
    cache->waitForUploads();
    const std::string errors = testing::internal::GetCapturedStderr();

    uint32_t index = 0;
    EXPECT_TRUE(cache->useTexture(0xA, 1, index));
    EXPECT_FALSE(cache->useTexture(0xB, 1, index));
    EXPECT_TRUE(cache->useTexture(0xC, 1, index));
    EXPECT_NE(errors.find("texture 000000000000000b dropped"), std::string::npos) << errors;
}

} // namespace
