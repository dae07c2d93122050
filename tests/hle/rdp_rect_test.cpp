#include <gtest/gtest.h>

#include <variant>
#include <vector>

#include "tests/hle/geometry_fixture.h"

namespace {

using namespace RO64;

constexpr uint32_t OneCycle = 0;
constexpr uint32_t CopyCycle = 2u << 20;
constexpr uint32_t FillCycle = 3u << 20;

class RDPRectTest : public hle_test::GeometryTest {
protected:
    RDPRectTest() {
        // Tile 0: 16-bit, 16 words a line, so that copy-mode calls sample it.
        rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    }

    FramebufferPair& pair() { return workload().currentFramebufferPair(); }
    const CallTile& callTile() { return data().callTiles[state.drawCall.tileIndex]; }
    // The texture coordinates of the last rectangle, two per corner.
    std::vector<float> lastTexcoords() {
        return std::vector<float>(data().rawTexcoords.end() - 12, data().rawTexcoords.end());
    }
};

TEST_F(RDPRectTest, CopyModeTexRectCoversWholePixelsAtOneTexelEach) {
    rdp.setOtherMode(CopyCycle, 0);
    // (0, 0) to (7.0, 3.0) at dsdx 4.0: copy mode draws the last pixel and steps 1.0.
    rdp.texRect(0, 0, 7 << 2, 3 << 2, 0, 0, 0, 0x1000, 0x400, false);
    const DrawCall& call = state.drawCall;
    EXPECT_EQ(call.rect, FixedRect(0, 0, 31, 15));
    EXPECT_EQ(call.rect.width(true, true), 8);
    EXPECT_EQ(call.rect.height(true, true), 4);
    EXPECT_EQ(call.texRectDsDx, 1024);
    EXPECT_EQ(call.triangleCount, 2u);
    EXPECT_EQ(call.textureOn, 1);
    EXPECT_EQ(call.tileCount, 1u);
    EXPECT_EQ(lastTexcoords(), (std::vector<float>{0, 0, 8, 0, 0, 4, 8, 4, 8, 0, 0, 4}));
    EXPECT_EQ(callTile().sampledBounds, FixedRect(0, 0, 8, 4));
    const std::vector<float> corners(data().rawPositions.begin(), data().rawPositions.begin() + 8);
    EXPECT_EQ(corners, (std::vector<float>{-1, 1, 0, 1, 1, 1, 0, 1}));
    EXPECT_EQ(data().rawColors, std::vector<float>(24, 0.0f));
    EXPECT_EQ(pair().drawnBounds, FixedRect(0, 0, 31, 15));
    // The tile is one texel (no tile size), but copy mode does not clamp: its image holds the
    // eight texels and four rows of TMEM that the rectangle reads.
    EXPECT_EQ(callTile().sampleWidth, 8u);
    EXPECT_EQ(callTile().sampleHeight, 4u);
    EXPECT_EQ(callTile().tmemOverflow, 0u);
    EXPECT_EQ(data().rdpTiles[call.tileIndex].cms & 2, 0);
    EXPECT_EQ(data().rdpTiles[call.tileIndex].cmt & 2, 0);
}

TEST_F(RDPRectTest, FillRectSnapsToPixelsInFillMode) {
    rdp.setOtherMode(FillCycle, 0);
    rdp.fillRect(42, 42, 20 << 2, 20 << 2);  // 10.5 to 20.0
    EXPECT_EQ(state.drawCall.rect, FixedRect(40, 40, 83, 83));  // 10 to 20.75
    EXPECT_EQ(state.drawCall.tileCount, 0u);
    // Turned around: nothing.
    rdp.fillRect(80, 80, 40, 40);
    EXPECT_EQ(data().rawPositions.size(), 6 * 4u);
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
}

TEST_F(RDPRectTest, FlippedTexRectSwapsTheAxes) {
    rdp.setOtherMode(OneCycle, 0);
    // 16 pixels wide, 8 high, one texel per pixel: s spans 8 texels and t 16.
    rdp.texRect(0, 0, 16 << 2, 8 << 2, 0, 0, 0, 1024, 1024, true);
    EXPECT_EQ(lastTexcoords(), (std::vector<float>{0, 0, 0, 16, 8, 0, 8, 16, 0, 16, 8, 0}));
    EXPECT_EQ(state.drawCall.texRectFlip, 1);
    // Not flipped, from (2, 1) texels and half a pixel down: 7 rows, with t moved on by the
    // step's S10.5 value because the top is inside a pixel.
    rdp.texRect(0, 2, 16 << 2, 8 << 2, 0, 64, 32, 1024, 1024, false);
    EXPECT_EQ(lastTexcoords(), (std::vector<float>{2, 2, 18, 2, 2, 9, 18, 9, 18, 2, 2, 9}));
    // The pixels step from S and T at the first column and row.
    EXPECT_EQ(state.drawCall.texRectS, 64);
    EXPECT_EQ(state.drawCall.texRectT, 64);
    EXPECT_EQ(state.drawCall.texRectFlip, 0);
}

TEST_F(RDPRectTest, FixLRWithScissorStretchesToTheEdge) {
    rdp.setOtherMode(OneCycle, 0);
    for (bool fix : {true, false}) {
        SCOPED_TRACE(fix);
        enhancementConfig.rect.fixRectLR = fix;
        // 0.75 pixels inside the scissor's right and bottom edges (1280, 960).
        rdp.fillRect(0, 0, 1277, 957);
        EXPECT_EQ(state.drawCall.rect, fix ? FixedRect(0, 0, 1280, 960) : FixedRect(0, 0, 1277, 957));
    }
    enhancementConfig.rect.fixRectLR = true;
    rdp.fillRect(0, 0, 1270, 957);  // more than a pixel away in x
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 1270, 960));
}

TEST_F(RDPRectTest, ScissorClipsBoundsAndTileBounds) {
    rdp.setOtherMode(CopyCycle, 0x20);  // with Z update
    rdp.setScissor(0, 0, 0, 4 << 2, 240 << 2);
    // 8 pixels wide, 4 inside the scissor: the tiles reach 4 texels.
    rdp.texRect(0, 0, 7 << 2, 3 << 2, 0, 0, 0, 0x1000, 0x400, false);
    EXPECT_EQ(callTile().sampledBounds, FixedRect(0, 0, 4, 4));
    EXPECT_EQ(pair().drawnBounds, FixedRect(0, 0, 16, 15));
    EXPECT_EQ(pair().depthWriteBounds, FixedRect(0, 0, 16, 15));

    // Wholly outside: two triangles and the scissor bounds, nothing else.
    pair().drawnBounds.reset();
    pair().depthWriteBounds.reset();
    pair().scissorBounds.reset();
    rdp.setScissor(0, 0, 0, 40, 40);
    rdp.texRect(100, 100, 140, 140, 0, 0, 0, 0x1000, 0x400, false);
    EXPECT_EQ(state.drawCall.triangleCount, 2u);
    EXPECT_EQ(pair().scissorBounds, FixedRect(0, 0, 40, 40));
    EXPECT_TRUE(pair().drawnBounds.isNull());
    EXPECT_TRUE(pair().depthWriteBounds.isNull());
    EXPECT_EQ(callTile().sampledBounds, FixedRect(0, 0, 4, 4));  // the same tiles, not widened
}

TEST_F(RDPRectTest, RectanglesAndRawTrianglesOpenProjectionsOfTheirKind) {
    rdp.setOtherMode(FillCycle, 0);
    rdp.fillRect(0, 0, 40, 40);
    rdp.fillRect(0, 0, 80, 80);
    const float positions[12] = {10, 10, 0, 1, 20, 10, 0, 1, 10, 20.5f, 0, 1};
    const float texcoords[6] = {};
    const float colors[12] = {};
    rdp.drawTris(1, positions, texcoords, colors, 2, 0);
    EXPECT_EQ(state.drawCall.textureTile, 2);
    EXPECT_EQ(state.drawCall.textureLevels, 1);
    rdp.fillRect(0, 0, 40, 40);
    state.flushDrawCall();

    ASSERT_EQ(pair().projectionCount, 3u);
    EXPECT_EQ(pair().projections[0].type, Projection::Rectangle);
    EXPECT_EQ(pair().projections[1].type, Projection::Triangle);
    EXPECT_EQ(pair().projections[2].type, Projection::Rectangle);
    EXPECT_EQ(pair().projections[0].drawCallCount, 2u);
    EXPECT_EQ(data().rawPositions.size(), (6 + 6 + 3 + 6) * 4u);
    // The triangle reaches (10, 10) to (20, 21) pixels.
    EXPECT_EQ(pair().drawnBounds, FixedRect(0, 0, 83, 84));
}

TEST_F(RDPRectTest, OriginsPlaceRectanglesAndScissorsOnTheColourImage) {
    rdp.setOtherMode(OneCycle, 0);
    ExtendedAlignment right;
    right.rightOrigin = 1024;  // the colour image's full width: 320 pixels, 1280 in 10.2
    rdp.fillRectExtended(0, 0, 40, 40, right);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 1320, 40));
    EXPECT_EQ(state.drawCall.rectRightOrigin, 1024);

    ExtendedAlignment centred;
    centred.leftOrigin = 512;
    centred.rightOrigin = 512;
    centred.offsetUlx = -80;
    centred.offsetLrx = 80;
    centred.boundTop = 8;
    rdp.setScissorAlignment(centred);
    rdp.pushScissor();
    rdp.setScissor(1, 0, 0, 0, 960);
    EXPECT_EQ(rdp.scissor.depth, 2);
    EXPECT_EQ(rdp.scissor.top(), FixedRect(560, 8, 720, 960));
    EXPECT_EQ(rdp.scissorLeftOrigin[1], 512);
    rdp.popScissor();
    EXPECT_EQ(rdp.scissor.top(), FixedRect(0, 0, 1280, 960));
}

TEST_F(RDPRectTest, ImageChangesAndLoadsFromTheDrawnImageClosePairs) {
    rdp.setOtherMode(FillCycle, 0x20);
    rdp.fillRect(0, 0, 40 << 2, 40 << 2);
    // The same colour image again changes nothing; a new depth image alone closes the pair.
    rdp.setColorImage(0, 2, 320, ColorAddress);
    EXPECT_FALSE(rdp.colorImageChanged);
    rdp.setDepthImage(DepthAddress + 0x40000);
    rdp.fillRect(0, 0, 40 << 2, 40 << 2);
    ASSERT_EQ(workload().framebufferPairCount, 2u);
    EXPECT_EQ(workload().framebufferPairs[0].finishReason, FramebufferPair::DepthImageChanged);
    EXPECT_EQ(pair().depthAddress, DepthAddress + 0x40000);

    // Loading the drawn rows of the colour image back closes the pair before the load.
    rdp.setTextureImage(0, 2, 320, ColorAddress + 640 * 10);
    rdp.setTile(0, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    EXPECT_EQ(workload().framebufferPairs[1].finishReason, FramebufferPair::ColorImageRead);
    rdp.fillRect(0, 0, 40, 40);
    EXPECT_EQ(workload().framebufferPairCount, 3u);

    // A load from rows the pair did not draw leaves it open.
    rdp.setTextureImage(0, 2, 320, ColorAddress + 640 * 100);
    rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    EXPECT_EQ(pair().finishReason, FramebufferPair::NotFinished);
}

TEST_F(RDPRectTest, LoadsFromAFinishedFramebufferUseOneTileCopy) {
    // Draw 40 × 40 pixels into the colour image, then move to another one.
    rdp.setOtherMode(FillCycle, 0);
    rdp.fillRect(0, 0, 40 << 2, 40 << 2);
    rdp.setColorImage(0, 2, 320, ColorAddress + 0x40000);
    rdp.fillRect(0, 0, 40, 40);
    ASSERT_EQ(workload().framebufferPairs[0].finishReason, FramebufferPair::ColorImageChanged);
    state.pendingFramebufferOperations.clear();

    // Rows 10 to 13 of the first image, 80 words a line: 320 pixels wide.
    rdp.setTextureImage(0, 2, 320, ColorAddress + 640 * 10);
    rdp.setTile(0, 0, 2, 80, 0, 0, 0, 0, 0, 0, 0, 0);
    for (int i = 0; i < 2; i++) {
        rdp.loadTile(0, 0, 0, 31 << 2, 3 << 2);
    }
    ASSERT_EQ(state.pendingFramebufferOperations.size(), 1u);
    const auto& copy = std::get<CreateTileCopy>(state.pendingFramebufferOperations[0]);
    EXPECT_EQ(copy.region.address, ColorAddress);
    EXPECT_EQ(copy.region.y0, 10u);
    EXPECT_EQ(copy.region.y1, 14u);
    EXPECT_EQ(copy.region.x1, 320u);
    const TMEMRegion& region = state.framebufferManager.regions.front();
    EXPECT_EQ(region.tileCopyId, copy.tileCopyId);
    EXPECT_EQ(region.start, 0u);
    EXPECT_EQ(region.end, (3 * 80 * 8 + 32 * 2) / 8u);
    EXPECT_TRUE(rdp.isFramebufferTile(0, 0, 0, 31 << 2, 3 << 2));
    // The pair being drawn did not read its own image.
    EXPECT_EQ(pair().finishReason, FramebufferPair::NotFinished);

    emulatorConfig.framebuffer.copyWithGPU = false;
    EXPECT_FALSE(rdp.isFramebufferTile(0, 0, 0, 31 << 2, 3 << 2));
}

} // namespace
