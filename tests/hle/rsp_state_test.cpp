/*
 * Drives the RSP state through its setters and reads back the fields they leave behind. Records
 * the RSP would fetch itself, such as viewports and look-at vectors, are first written to guest
 * memory in big-endian bytes, and the setter is then given their address. Expected values are
 * worked out by hand from those bytes. Most tests go on to an index, count or stack depth just
 * past its limit and check that the earlier state survives.
 */
#include <gtest/gtest.h>

#include "tests/hle/geometry_fixture.h"

namespace {

using namespace RO64;

class RSPStateTest : public hle_test::GeometryTest {};

TEST_F(RSPStateTest, SegmentsTranslateWithTheExtendedRDRAMRule) {
    rsp.setSegment(6, 0x100);
    // Segment 6 starts at 0x100, so the sum is 0x11C; this variant rounds it down to a multiple of
    // 8, giving 0x118.
    EXPECT_EQ(rsp.fromSegmented(0x0600001C), 0x118u);
    EXPECT_EQ(rsp.fromSegmentedUnaligned(0x0600001C), 0x11Cu);
    // Bit 31 is only an absolute address under extended RDRAM.
    EXPECT_EQ(rsp.fromSegmented(0x80400010), 0x400010u);
    state.setExtendedRDRAM(1);
    // An address with bit 31 set now skips the segment table and the rounding: the bit is dropped
    // and the odd low digits stay.
    EXPECT_EQ(rsp.fromSegmented(0x81234567), 0x01234567u);
    EXPECT_EQ(rsp.fromSegmentedUnaligned(0x81234567), 0x81234567u);

    // Indices past the table are ignored; a reset forgets the table but not the constants.
    rsp.setSegment(16, 0x5000);
    // Entry 0 is checked because 16 cut down to four bits would land there.
    EXPECT_EQ(rsp.segments[0], 0u);
    rsp.reset();
    EXPECT_EQ(rsp.fromSegmented(0x0600001C), 0x18u);
    EXPECT_EQ(rsp.constants.cullBoth, CullFront | CullBack);
}

TEST_F(RSPStateTest, SetGBIReadsMissingConstantsAsZeroAndAddsThem) {
    GBI sparse;
    sparse.flags.NoN = true;
    sparse.constants = {{GBIConstant::G_MTX_LOAD, 2}};
    rsp.setGBI(sparse);
    EXPECT_TRUE(rsp.NoN);
    EXPECT_EQ(rsp.constants.mtxLoad, 2u);
    EXPECT_EQ(rsp.constants.cullBoth, 0u);
    // The lookup inserts the missing key with value zero, so setGBI changes the GBI it is given.
    EXPECT_EQ(sparse.constants.count(GBIConstant::G_CULL_BOTH), 1u);
}

TEST_F(RSPStateTest, OtherModeMasksAreFormedIn64Bits) {
    rsp.setOtherMode(0xFFFFFFFF, 0x12345678);
    rsp.setOtherModeH(2, 20, 1u << 20);
    // Length 2 at shift 20 gives the mask 0x00300000. Clearing it leaves 0xFFCFFFFF, and ORing in
    // 0x00100000 gives 0xFFDFFFFF.
    EXPECT_EQ(rsp.otherMode().high, 0xFFDFFFFFu);
    // A whole word: the mask is 0xFFFFFFFF, not 0.
    rsp.setOtherModeL(32, 0, 0xCAFEF00D);
    EXPECT_EQ(rsp.otherMode().low, 0xCAFEF00Du);
    // Data outside a narrower mask is ORed in as it is.
    rsp.setOtherModeL(4, 0, 0x30);
    // The mask is 0xF, so only the final D is cleared before 0x30 is ORed in.
    EXPECT_EQ(rsp.otherMode().low, 0xCAFEF030u);
    EXPECT_EQ(rdp.otherModeL, 0xCAFEF030u);
    EXPECT_EQ(rdp.otherModeH, 0xFFDFFFFFu);

    rsp.pushOtherMode();
    rsp.setOtherMode(0, 0);
    rsp.popOtherMode();
    // The pop has to hand the restored words to the RDP as well, which still holds the zeros set
    // just before.
    EXPECT_EQ(rdp.otherModeL, 0xCAFEF030u);
}

TEST_F(RSPStateTest, ModeStacksIgnoreAPushWhenFullAndAPopAtTheBase) {
    state.drawStatus.clear();
    rsp.popGeometryMode();
    EXPECT_FALSE(state.drawStatus.isAnyChanged());
    for (int i = 0; i < 20; i++) {
        rsp.pushGeometryMode();
    }
    // The stack starts with one entry, so 15 of the 20 pushes take effect.
    EXPECT_EQ(rsp.geometryModeStackSize, 16);
    rsp.setGeometryMode(0x4);
    rsp.popGeometryMode();
    // The 0x4 went into the top entry alone, so the pop uncovers a copy made while the mode was
    // still 0.
    EXPECT_EQ(rsp.geometryMode(), 0u);
    EXPECT_TRUE(state.drawStatus.isChanged(DrawAttribute::GeometryMode));
}

TEST_F(RSPStateTest, ViewportFromHandWrittenBytes) {
    // scale (640, -480, 511, 0), translation (644, 484, 512, 0), big-endian.
    guest.write_bytes(0x3000, {0x02, 0x80, 0xFE, 0x20, 0x01, 0xFF, 0x00, 0x00,
                               0x02, 0x84, 0x01, 0xE4, 0x02, 0x00, 0x00, 0x00});
    rsp.setViewport(0x3000);
    // x and y are in quarter pixels and z in 1/1024: 640 / 4 is 160 and -480 / 4 is -120.
    EXPECT_EQ(rsp.viewport().scale, float3(160.0f, -120.0f, 511.0f / 1024.0f));
    EXPECT_EQ(rsp.viewport().translate, float3(161.0f, 121.0f, 0.5f));
    EXPECT_TRUE(rsp.viewportChanged);
    EXPECT_EQ(rsp.viewportOriginStack[0], RSP::ViewportOriginNone);
}

TEST_F(RSPStateTest, ViewportAlignmentPlacesXOnTheColourImage) {
    const int16_t scale[3] = {640, 480, 511};
    const int16_t translate[3] = {640, 480, 511};
    writeViewport(0x3000, scale, translate);
    // Origin 512 of a 320-pixel image is 160 pixels (640 quarter pixels) to the right.
    rsp.setViewportAlign(512, 8, -4);
    rsp.setViewport(0x3000);
    EXPECT_EQ(rsp.viewport().translate.x, (640 + 640 + 8) / 4.0f);
    EXPECT_EQ(rsp.viewport().translate.y, (480 - 4) / 4.0f);
    EXPECT_EQ(rsp.viewportOriginStack[0], 512);
    rsp.setViewportAligned(0x3000, 2048, 0, 0);
    // The values passed with this call replace the stored alignment: 640 / 4 is 160, without the
    // earlier 640 or 8.
    EXPECT_EQ(rsp.viewport().translate.x, 160.0f);
}

TEST_F(RSPStateTest, LookAtOfAZeroVectorStaysZero) {
    guest.write_bytes(0x3100, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    // Starting from ones shows that the zero vector is really stored, and not divided by its zero
    // length.
    rsp.lookAt[0] = float3(1.0f, 1.0f, 1.0f);
    rsp.setLookAt(0, 0x3100);
    EXPECT_EQ(rsp.lookAt[0], float3());
    // Direction (0, 3, 4) is normalised; index 1 is the Y vector.
    guest.write_bytes(0x3100, {0, 0, 0, 0, 0, 0, 0, 0, 0x00, 0x03, 0x04, 0});
    rsp.setLookAt(1, 0x3100);
    // The length of (0, 3, 4) is 5, hence 3 / 5 and 4 / 5.
    EXPECT_EQ(rsp.lookAt[1], float3(0.0f, 0.6f, 0.8f));
}

TEST_F(RSPStateTest, LightAndClipRatioIndicesStayInsideTheirRecords) {
    rsp.setLightColor(8, 0x11223344);
    rsp.setLight(200, 0x3200);
    for (const RSPLightData& light : rsp.lights) {
        EXPECT_EQ(light.words[0], 0u);
    }
    // An older microcode's zero count word gives 0xFF: seven lights and the ambient one.
    rsp.setLightCount(0xFF);
    EXPECT_EQ(rsp.numLights, 7u);
    rsp.setLightColor(7, 0x11223344);
    EXPECT_EQ(rsp.lights[7].words[1], 0x11223344u);

    rsp.setClipRatio(2);
    rsp.setClipRatioComponent(4, 9);
    rsp.setClipRatioComponent(3, 5);
    EXPECT_EQ(rsp.clipRatios[0], 2);
    // One ratio fills the components with both signs; component 3 can then be replaced alone, and
    // index 4 is ignored.
    EXPECT_EQ(rsp.clipRatios[2], -2);
    EXPECT_EQ(rsp.clipRatios[3], 5);
}

} // namespace
