#include <gtest/gtest.h>

#include <algorithm>

#include "tests/hle/geometry_fixture.h"
#include "tests/hle/recording_framebuffer_renderer.h"
#include "tests/hle/test_texture_cache.h"
#include "tests/support/resident_memory.h"

namespace {

using namespace RO64;

constexpr uint32_t FillCycle = 3u << 20;
constexpr uint32_t ImageSpacing = 0x40000;

class RenderToRAMTest : public hle_test::GeometryTest {
protected:
    RenderToRAMTest() {
        useRecordingDevice();
        external.application = &services;
        external.textureCache = &textureCache;
        emulatorConfig.framebuffer.renderToRAM = true;
        state.setup(external);
    }

    ~RenderToRAMTest() override {
        state.framebufferRenderer.reset();
        state.framebufferDescriptorSets.reset();
    }

    hle_test::RecordingFramebufferRenderer& log() { return *services.renderer; }

    // Pair i fills `rows` rows of its own 320-pixel colour image.
    void drawPairs(uint32_t count, uint32_t rows = 100) {
        rdp.setOtherMode(FillCycle, 0);
        rdp.setFillColor(0x00010001);
        for (uint32_t i = 0; i < count; i++) {
            rdp.setColorImage(0, 2, 320, ColorAddress + i * ImageSpacing);
            rdp.fillRect(0, 0, 319 << 2, (rows - 1) << 2);
        }
    }

    hle_test::RecordingServices services;
    hle_test::TestTextureCache textureCache;
};

TEST_F(RenderToRAMTest, RunsEndBeforePairsThatNeedEarlierPixels) {
    struct Case {
        const char* name;
        bool copyWithGPU;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {"one run", true, {"run", "draw 0", "draw 1", "draw 2", "pair 0", "pair 1", "pair 2", "end"}},
        {"copies through RAM: a run per pair",
         false,
         {"run", "draw 0", "pair 0", "end", "run", "draw 1", "pair 1", "end", "run", "draw 2", "pair 2", "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        emulatorConfig.framebuffer.copyWithGPU = c.copyWithGPU;
        // The first frame meets new framebuffers, whose pairs must sync.
        drawPairs(3);
        state.fullSync();
        log().log.clear();
        drawPairs(3);
        state.fullSync();
        EXPECT_EQ(log().only({"run", "draw", "pair", "end"}), c.expected);
        EXPECT_EQ(log().only({"frame"}).size(), 1u);
        EXPECT_EQ(textureCache.locks, 0);  // taken for the frame and given back
        EXPECT_TRUE(state.framebufferCheckPending);
    }
}

TEST_F(RenderToRAMTest, EachRunTakesTheTextureReferencesRequestedBeforeIt) {
    emulatorConfig.framebuffer.copyWithGPU = false;
    for (uint32_t i = 0; i < 64; i++) {
        rdram[0x8000 + i] = uint8_t(i);
    }
    // Two pairs, each a textured rectangle from a load of its own.
    rdp.setOtherMode(0, 0);
    rdp.setCombine(0xFFFCF87CFCFFFFFFull);  // TEXEL0 in both cycles
    for (uint32_t i = 0; i < 2; i++) {
        rdp.setColorImage(0, 2, 320, ColorAddress + i * ImageSpacing);
        rdp.setTextureImage(0, 2, 8, 0x8000 + i * 16);
        rdp.setTile(7, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.loadTile(7, 0, 0, 7 << 2, 1 << 2);
        rdp.setTile(0, 0, 2, 2, 0, 0, 0, 0, 0, 0, 0, 0);
        rdp.setTileSize(0, 0, 0, 7 << 2, 1 << 2);
        rdp.texRect(0, 0, 8 << 2, 2 << 2, 0, 0, 0, 1024, 1024, false);
    }
    state.fullSync();
    const Workload& w = workloadQueue.workloads[workloadQueue.lastWrittenIndex()];
    ASSERT_EQ(w.framebufferPairCount, 2u);
    const DrawCall& first = w.framebufferPairs[0].projections[0].drawCalls[0].call;
    const uint32_t firstEnd = first.tileIndex + first.tileCount;
    const uint32_t total = uint32_t(w.drawData.callTiles.size());
    ASSERT_GT(total, firstEnd);
    EXPECT_EQ(log().only({"run", "references", "end"}),
              (std::vector<std::string>{"run", "references " + std::to_string(firstEnd), "end", "run",
                                        "references " + std::to_string(total - firstEnd), "end"}));
    // Each pair's texture was hashed from its own load.
    ASSERT_EQ(textureCache.requests.size(), 2u);
    EXPECT_NE(textureCache.requests[0].hash, textureCache.requests[1].hash);
}

TEST_F(RenderToRAMTest, PairsWithoutDepthShareTheDummyDepthTarget) {
    drawPairs(2);
    state.fullSync();
    ASSERT_NE(state.dummyDepthTarget, nullptr);
    const RenderTarget* dummy = state.dummyDepthTarget.get();
    EXPECT_EQ(state.framebufferManager.find(DepthAddress), nullptr);  // no depth framebuffer
    for (uint32_t i = 0; i < 2; i++) {
        const Framebuffer* color = state.framebufferManager.find(ColorAddress + i * ImageSpacing);
        ASSERT_NE(color, nullptr);
        EXPECT_EQ(color->lastWriteType, Framebuffer::ColorWrite);
    }
    // One readback per pair, colour only, with increasing sequence numbers.
    EXPECT_EQ(state.readbackCounter, 2u);
    ASSERT_EQ(log().recordings.size(), 2u);
    EXPECT_EQ(log().recordings[0].width, 320u);

    drawPairs(2);
    state.fullSync();
    EXPECT_EQ(state.dummyDepthTarget.get(), dummy);
    EXPECT_EQ(state.readbackCounter, 4u);
}

TEST_F(RenderToRAMTest, ReadBackRowsAreMergedIntoGuestMemory) {
    // The GPU's answer: every byte of every readback buffer 0xAB.
    log().beforeExecute = [&] {
        for (const rhi_test::RecordingBuffer* buffer : renderer->device.buffers) {
            if (buffer->desc.heapType == rhi::RenderHeapType::READBACK) {
                auto& bytes = const_cast<rhi_test::RecordingBuffer*>(buffer)->bytes;
                std::fill(bytes.begin(), bytes.end(), uint8_t(0xAB));
            }
        }
    };
    drawPairs(1, 10);
    state.fullSync();
    const uint32_t rowBytes = 320 * 2;
    for (uint32_t offset : {0u, rowBytes * 5, rowBytes * 10 - 1}) {
        EXPECT_EQ(rdram[ColorAddress + offset], 0xAB) << offset;
    }
    EXPECT_EQ(rdram[ColorAddress + rowBytes * 10], 0);  // below what the pair drew
    // The CPU sees the frame it drew: no upload is pending for the rows read back.
    const Framebuffer* color = state.framebufferManager.find(ColorAddress);
    ASSERT_NE(color, nullptr);
    uint64_t hash = 0;
    ASSERT_TRUE(color->hashRAM(state.rdramBytes(), hash));
    EXPECT_EQ(color->ramHash, hash);
}

// A colour image at a new address every frame, as a game that moves it through memory (or
// a corrupt list) draws: records, render targets and pooled textures of addresses no longer
// drawn go after a while, so that memory stays flat instead of growing with every address.
TEST_F(RenderToRAMTest, AColourImageThatMovesEveryFrameKeepsMemoryFlat) {
    constexpr uint32_t Frames = 200;
    constexpr uint32_t Step = 0x9600;  // 60 rows of 320 16-bit pixels: the images overlap
    uint64_t residentAtFrame20 = 0;
    size_t mostRecords = 0;
    size_t mostTargets = 0;
    for (uint32_t frame = 1; frame <= Frames; frame++) {
        rdp.setOtherMode(FillCycle, 0);
        rdp.setColorImage(0, 2, 320, 0x10000 + frame * Step);
        rdp.fillRect(0, 0, 319 << 2, 239 << 2);
        state.fullSync();
        mostRecords = std::max(mostRecords, state.framebufferManager.framebuffers.size());
        mostTargets = std::max(mostTargets, state.renderTargetManager.targetCount());
        if (frame == 20) {
            residentAtFrame20 = test_support::residentBytes();
        }
    }
    const uint64_t resident = test_support::residentBytes();
    EXPECT_LT(resident, residentAtFrame20 + (uint64_t(64) << 20))
        << "frame 20: " << (residentAtFrame20 >> 20) << " MiB, frame 200: " << (resident >> 20) << " MiB";
    EXPECT_LE(mostRecords, State::FramebufferIdleFrames + 1);
    EXPECT_LE(mostTargets, 2 * (State::FramebufferIdleFrames + 1));
    // The latest image is still known and drawn into its own target.
    const uint32_t latest = 0x10000 + Frames * Step;
    ASSERT_NE(state.framebufferManager.find(latest), nullptr);
    EXPECT_EQ(state.framebufferManager.find(latest)->lastWriteType, Framebuffer::ColorWrite);
    EXPECT_EQ(state.framebufferManager.find(0x10000 + Step), nullptr);
}

} // namespace
