/*
 * Follows a draw call from emulated RDP and RSP state to its record in the workload. The tests
 * change registers, mark the matching draw attributes and call updateDrawStatus, which derives
 * tiles, lights and load ranges into the pending call. flushDrawCall then appends that call to the
 * current projection if it has triangles. Attributes have to be marked before the update, and the
 * update has to come before the flush.
 */
#include <gtest/gtest.h>

#include "tests/hle/state_fixture.h"

namespace {

using namespace RO64;

// Values for the high other-mode word. The cycle type sits at bit 20, with 2 for copy and 3 for
// fill; the two constants after them are single flags in the same word.
constexpr uint32_t OneCycle = 0;
constexpr uint32_t Copy = 2u << 20;
constexpr uint32_t Fill = 3u << 20;
constexpr uint32_t TextureLOD = 0x10000;
constexpr uint32_t TLUT = 0x8000;

// A combiner whose second cycle reads TEXEL0 (colour input A), the rest zero.
constexpr uint64_t Texel0Combiner = (uint64_t(0xF << 20 | 1u << 5 | 31u << 15 | 31u) |
                                     uint64_t(0xFFu << 24 | 7u << 15 | 7u << 6) << 32);

// Gives each test a framebuffer pair with one projection, since a flushed call is recorded in the
// current projection of the current pair.
class DrawCallTest : public hle_test::StateTest {
protected:
    DrawCallTest() {
        workload().addFramebufferPair(0x100000, 0, 2, 320, 0x200000);
        workload().currentFramebufferPair().addProjection(0, Projection::Perspective);
        state.drawCall.textureOn = 1;
        state.drawCall.textureLevels = 1;
        // Drops the marks left by setup, so that an update derives just what a test marks itself.
        state.drawStatus.clear();
    }

    // Derives the tiles for the mode and returns the call's count.
    uint32_t derive(uint32_t otherModeH, uint64_t combiner = Texel0Combiner) {
        // The registers are written first because updateDrawStatus reads them when it derives the
        // tiles.
        state.rdp->otherModeH = otherModeH;
        state.rdp->combine.top() = combiner;
        state.updateDrawStatusAttribute(DrawAttribute::OtherMode);
        state.updateDrawStatusAttribute(DrawAttribute::Combine);
        state.updateDrawStatus();
        return state.drawCall.tileCount;
    }

    // Tiles of the pending call start at tileIndex, which moves with each derivation. Fetch the
    // reference again after derive rather than keeping it, as the storage grows.
    const CallTile& callTile(uint32_t i = 0) { return workload().drawData.callTiles[state.drawCall.tileIndex + i]; }
    const RDPTile& rdpTile(uint32_t i = 0) { return workload().drawData.rdpTiles[state.drawCall.tileIndex + i]; }

    // Tile 0: 16-bit, 32 texels a row, clamped to width × height texels.
    LoadTile& clampedTile(uint32_t width, uint32_t height) {
        LoadTile& tile = state.rdp->tiles[0];
        tile = LoadTile();
        tile.siz = 2;
        // A line counts 8-byte words: 8 × 8 = 64 bytes, or 32 texels of 16 bits.
        tile.line = 8;
        tile.cms = 2;
        tile.cmt = 2;
        // Tile corners are inclusive and in quarter texels, so a width of 8 gives (8 - 1) * 4 =
        // 28.
        tile.lrs = uint16_t((width - 1) * 4);
        tile.lrt = uint16_t((height - 1) * 4);
        return tile;
    }

    void drawTriangle() {
        // The flush ignores a call with no triangles, so one is counted first.
        state.drawCall.triangleCount++;
        state.flushDrawCall();
    }
};

TEST_F(DrawCallTest, TileCountFollowsTheCycleTypeAndLOD) {
    clampedTile(8, 8);
    EXPECT_EQ(derive(OneCycle), 1u);
    // Copy mode uses a tile even though this combiner value of 0 is not the one that reads TEXEL0.
    EXPECT_EQ(derive(Copy, 0), 1u);
    EXPECT_EQ(derive(Fill), 0u);
    state.drawCall.textureLevels = 3;
    // With the LOD flag, the count follows textureLevels.
    EXPECT_EQ(derive(TextureLOD), 3u);
    // The four derivations took 1 + 1 + 0 + 3 slots.
    EXPECT_EQ(workload().drawData.rdpTiles.size(), 5u);  // every derivation takes new slots
    EXPECT_EQ(state.drawStatus.mask(), 0u);
}

TEST_F(DrawCallTest, ATileWithoutLinesIsInvalid) {
    clampedTile(8, 8);
    // A default tile has no row length, so the second level has nothing to sample, yet it still
    // takes a slot and is counted.
    state.rdp->tiles[1] = LoadTile();  // line 0
    state.drawCall.textureLevels = 2;
    ASSERT_EQ(derive(TextureLOD), 2u);
    EXPECT_TRUE(callTile(0).valid);
    // The sampled width comes from the tile's corners, while lineWidth and stride come from its
    // line: 64 bytes hold 32 texels of 16 bits.
    EXPECT_EQ(callTile(0).sampleWidth, 8);
    EXPECT_EQ(callTile(0).lineWidth, 32);
    EXPECT_EQ(rdpTile(0).stride, 64);
    EXPECT_FALSE(callTile(1).valid);
}

TEST_F(DrawCallTest, TMEMOverflowAtFullAndHalfTMEM) {
    struct Case {
        uint8_t siz;
        uint32_t otherModeH;
        uint32_t rows;
        bool overflow;
    };
    // 64 bytes a row: 64 rows fill TMEM, 32 rows its half.
    const Case cases[] = {{2, 0, 64, false}, {2, 0, 65, true},    {3, 0, 32, false},
                          {3, 0, 33, true},  {2, TLUT, 32, false}, {2, TLUT, 33, true}};
    for (const Case& c : cases) {
        // The line stays at 64 bytes for both sizes. A 32-bit tile is limited to half of TMEM
        // because its texels are split across the halves; a 16-bit tile is limited to half once a
        // TLUT is on, because palettes use the upper one.
        clampedTile(32, c.rows).siz = c.siz;
        ASSERT_EQ(derive(c.otherModeH), 1u);
        EXPECT_EQ(callTile().tmemOverflow != 0, c.overflow) << int(c.siz) << " " << c.otherModeH << " " << c.rows;
        EXPECT_EQ(callTile().tlutMode, c.otherModeH);
    }
}

TEST_F(DrawCallTest, NativeSamplerClasses) {
    struct Case {
        uint8_t cms, cmt, masks, maskt;
        uint32_t sampler;
    };
    // Masks of 32 texels over tiles of exactly 32 texels, so that clamped axes repeat fully.
    const Case cases[] = {
        {0, 0, 5, 5, 1},  // wrap, wrap
        {1, 0, 5, 5, 4},  // mirror, wrap
        {2, 1, 5, 5, 8},  // clamp, mirror
        {0, 3, 5, 5, 3},  // wrap, clamp and mirror
        {0, 0, 0, 5, 7},  // no mask clamps
        {4, 0, 5, 5, 0},
        {0, 5, 5, 5, 0},
        {2, 0, 4, 5, 0},  // a clamped 16-texel mask over 32 texels: no native sampler
    };
    for (const Case& c : cases) {
        // In these cases the sampler number is 1 + 3 * s + t, with wrap as 0, mirror as 1 and
        // clamp as 2. Clamp with mirror is therefore 1 + 3 * 2 + 1 = 8, and 0 means that no native
        // sampler fits.
        LoadTile& tile = clampedTile(32, 32);
        tile.cms = c.cms;
        tile.cmt = c.cmt;
        tile.masks = c.masks;
        tile.maskt = c.maskt;
        ASSERT_EQ(derive(OneCycle), 1u);
        EXPECT_EQ(rdpTile().nativeSampler, c.sampler) << int(c.cms) << " " << int(c.cmt) << " " << int(c.masks);
    }
    // Without texturing the tile samples its first texel, clamped.
    state.drawCall.textureOn = 0;
    clampedTile(32, 32).masks = 5;
    derive(OneCycle);
    EXPECT_EQ(rdpTile().nativeSampler, 9u);
    // Equal corners leave a single texel, since the lower right one is inclusive.
    EXPECT_EQ(rdpTile().lrs, rdpTile().uls);
}

TEST_F(DrawCallTest, FlushRecordsTheCallOnlyWithTriangles) {
    state.drawCall.primColor = float4(0.5f, 0.25f, 0.0f, 1.0f);
    // No triangle has been counted, so nothing is recorded and the pending colour survives.
    state.flushDrawCall();
    EXPECT_EQ(workload().drawCallCount, 0u);
    EXPECT_EQ(workload().currentFramebufferPair().drawCallCount, 0u);
    EXPECT_EQ(state.drawCall.primColor, float4(0.5f, 0.25f, 0.0f, 1.0f));

    // The cull mask is held by the RSP and copied into the call when it is recorded.
    state.rsp->constants.cullBoth = 0x600;
    state.drawCall.minTransformIndex = 2;
    state.drawCall.texRectDsDx = 1024;
    drawTriangle();
    drawTriangle();
    const Projection& projection = workload().currentFramebufferPair().projections[0];
    ASSERT_EQ(projection.drawCallCount, 2u);
    EXPECT_EQ(projection.drawCalls[1].call.callIndex, 1u);
    EXPECT_EQ(projection.drawCalls[0].call.cullBothMask, 0x600u);
    EXPECT_EQ(projection.drawCalls[0].call.minTransformIndex, 2);
    EXPECT_EQ(projection.drawCalls[0].call.texRectDsDx, 1024);
    // The transform index goes back to 0xFFFF, the starting value for a minimum, while the colour
    // set before the first flush carries over to the second call.
    EXPECT_EQ(projection.drawCalls[1].call.minTransformIndex, 0xFFFF);  // reset after the flush
    EXPECT_EQ(state.drawCall.triangleCount, 0u);
    EXPECT_EQ(projection.drawCalls[1].call.primColor, float4(0.5f, 0.25f, 0.0f, 1.0f));
}

// Writes an N64 light: colour bytes, then the direction as signed bytes.
void setLight(RSPLightData& light, uint8_t r, uint8_t g, uint8_t b, int8_t x, int8_t y, int8_t z) {
    auto* bytes = reinterpret_cast<uint8_t*>(light.words);
    const uint8_t bigEndian[16] = {r, g, b, 0, r, g, b, 0, uint8_t(x), uint8_t(y), uint8_t(z), 0, 0, 0, 0, 0};
    for (uint32_t i = 0; i < 16; i++) {
        // The light is kept as 32-bit words in host order, so byte i of the big-endian layout
        // lands at i ^ 3 on a little-endian host: red at 0 goes to 3, and x at 8 goes to 11.
        bytes[i ^ 3] = bigEndian[i];
    }
}

TEST_F(DrawCallTest, LightsOfOneDirectionMerge) {
    RSP& rsp = *state.rsp;
    // Three directional lights are followed by the ambient one, which makes four in total.
    rsp.numLights = 3;
    rsp.lightCount = 4;
    setLight(rsp.lights[0], 255, 0, 0, 0, 127, 0);
    setLight(rsp.lights[1], 0, 255, 0, 0, 127, 0);
    setLight(rsp.lights[2], 0, 0, 255, 127, 0, 0);
    setLight(rsp.lights[3], 51, 102, 0, 0, 0, 0);  // ambient
    state.updateDrawStatusAttribute(DrawAttribute::Lights);
    state.updateDrawStatus();
    EXPECT_TRUE(state.lightingActive);
    drawTriangle();

    const Projection& projection = workload().currentFramebufferPair().projections[0];
    ASSERT_EQ(projection.directionalLights.size(), 2u);
    const DirectionalLightSum& up = projection.directionalLights[0];
    // The 127 in y normalises to 1. Red and green share this direction, so their weights add up to
    // 2 and their colours to (1, 1, 0); the blue light keeps a sum of its own.
    EXPECT_EQ(up.direction, float4(0.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_FLOAT_EQ(up.weight, 2.0f);
    EXPECT_EQ(up.weightedColor, float4(1.0f, 1.0f, 0.0f, 0.0f));
    EXPECT_EQ(projection.ambientCount, 1u);
    // Colour bytes are divided by 255: 51 gives 0.2 and 102 gives 0.4.
    EXPECT_FLOAT_EQ(projection.ambientSum.x, 0.2f);
    EXPECT_FLOAT_EQ(projection.ambientSum.y, 0.4f);
}

TEST_F(DrawCallTest, GroupsRecordTheirFirstCallAndCount) {
    // This call comes before the group opens, so the group has to start at call 1.
    drawTriangle();
    // Only the address of this variable matters, as the key of the group.
    const int owner = 0;
    state.setDrawCallGroup(&owner);
    drawTriangle();
    drawTriangle();
    state.endDrawCallGroup();
    state.setDrawCallGroup(&owner);
    state.endDrawCallGroup();  // an empty group leaves no record
    ASSERT_EQ(workload().drawCallGroups.size(), 1u);
    const DrawCallGroup& group = workload().drawCallGroups[0];
    EXPECT_EQ(group.pair, 0u);
    EXPECT_EQ(group.projection, 0u);
    EXPECT_EQ(group.call, 1u);
    EXPECT_EQ(group.count, 2u);
    EXPECT_EQ(group.owner, &owner);
}

TEST_F(DrawCallTest, LoadsBelongToTheCallThatFollowsThem) {
    clampedTile(8, 8);
    // Two loads are waiting before the first call, so its range starts at 0 and covers both.
    workload().drawData.loadOperations.resize(2);
    derive(OneCycle);
    EXPECT_EQ(state.drawCall.loadIndex, 0u);
    EXPECT_EQ(state.drawCall.loadCount, 2u);
    drawTriangle();
    // The total grows to 5. The first call took loads 0 and 1, so the next one starts at 2 and has
    // 5 - 2 = 3.
    workload().drawData.loadOperations.resize(5);
    derive(OneCycle);
    EXPECT_EQ(state.drawCall.loadIndex, 2u);
    EXPECT_EQ(state.drawCall.loadCount, 3u);
}

} // namespace
