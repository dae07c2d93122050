/*
 * Loads vertices from guest memory through the RSP and checks the arrays the workload collects for
 * them: positions, colours, texture coordinates, transformed results and the indices of the
 * matrix, light and fog records in use. A test sets up the camera first, then any lights, modes or
 * texture scales, and loads last, because a load captures the state current at that moment.
 * Vertices are appended to flat arrays, so vertex n has its position at 3n, its colour at 4n and
 * its texture coordinates at 2n. The RSP's vertexIndices table ties a slot to its latest vertex.
 */
#include <gtest/gtest.h>

#include <bit>

#include "tests/hle/geometry_fixture.h"

namespace {

using namespace RO64;

class RSPVertexTest : public hle_test::GeometryTest {
protected:
    // Makes a framebuffer pair current before a test loads anything; projections are recorded
    // inside the current pair.
    RSPVertexTest() { rdp.checkFramebufferPair(); }

    // Loads the viewport, then the projection, then the modelview. The two matrices lie 0x40 bytes
    // apart, the size of one matrix, and leaving out MtxProjection sends the second to the
    // modelview.
    void camera(const float4x4& projection, const float4x4& modelView) {
        loadScreenViewport();
        loadMatrix(0x4000, projection, MtxProjection | MtxLoad);
        loadMatrix(0x4040, modelView, MtxLoad);
    }

    // Reuses address 0x6000 for each vertex. That works because the load copies the vertex out, so
    // a later write does not disturb vertices already loaded.
    void loadOne(int16_t x, int16_t y, int16_t z, uint32_t slot = 0) {
        writeVertex(0x6000, x, y, z);
        rsp.setVertex(0x6000, 1, slot);
    }

    // Light record n at 0x7000 + 16 n: colour, its copy, the direction or position, kq.
    void writeLight(uint32_t n, std::initializer_list<uint8_t> bytes) {
        guest.write_bytes(0x7000 + n * 16, bytes);
        rsp.setLight(uint8_t(n), 0x7000 + n * 16);
    }

    // Vectors are rows multiplied from the left, so the translation is in the last row. The
    // off-diagonal 0.5 makes a transposed multiplication give a different answer.
    const float4x4 sheared = {{1, 0, 0, 0}, {0.5f, 1, 0, 0}, {0, 0, 1, 0}, {1, 2, 3, 1}};
};

TEST_F(RSPVertexTest, PositionsThroughAnOrthographicAndAPerspectiveProjection) {
    struct Case {
        const char* name;
        float4x4 projection;
        int16_t x, y, z;
        float4 clip;
        float4 screen;
        uint32_t kind;
    };
    // The sheared modelview moves (x, y, z) to (x + y / 2 + 1, y + 2, z + 3). Screen y grows
    // downwards; the viewport maps -1..1 to 0..320 and 0..240 and depth by 511/1024.
    const Case cases[] = {
        {"orthographic",
         {{1.0f / 128, 0, 0, 0}, {0, 1.0f / 64, 0, 0}, {0, 0, -1.0f / 256, 0}, {0, 0, 0, 1}},
         32, 64, -128,
         {65.0f / 128, 66.0f / 64, 125.0f / 256, 1},
         {241.25f, -3.75f, 194691.0f / 262144, 0},
         Projection::Orthographic},
        {"perspective",
         {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, -2, -1}, {0, 0, -3, 0}},
         2, 1, -7,
         {3.5f, 3, 5, 4},
         {300, 30, 4599.0f / 4096, 0},
         Projection::Perspective},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        workload().resetForFrame(0);
        rsp.reset();
        // The workload was just emptied, so the image is marked as changed to make the next check
        // open a new pair. The matrices come after the reset, which would otherwise discard them.
        rdp.colorImageChanged = true;
        rdp.checkFramebufferPair();
        camera(c.projection, sheared);
        loadOne(c.x, c.y, c.z);
        // In the orthographic case the modelview gives (32 + 32 + 1, 64 + 2, -128 + 3) = (65, 66,
        // -125). In the perspective case it gives (3.5, 3, -4), whose clip z is 8 - 3 = 5 and
        // whose w is 4.
        EXPECT_EQ(data().transformedPositions.back(), c.clip);
        // Perspective case: x is 160 + 160 × 3.5 / 4 = 300, y is 120 - 120 × 3 / 4 = 30, and z is
        // 511/1024 × (1 + 5 / 4) = 4599/4096.
        EXPECT_EQ(data().screenPositions.back(), c.screen);
        // The first appended records follow the workload's defaults.
        EXPECT_EQ(rsp.worldIndex, 1);
        EXPECT_EQ(rsp.viewProjectionIndex, 1);
        EXPECT_EQ(data().worldIndices.back(), 1);
        EXPECT_EQ(data().viewProjIndices.back(), 1);
        EXPECT_EQ(data().worldTransforms[1], sheared);
        ASSERT_EQ(workload().currentFramebufferPair().projectionCount, 1u);
        EXPECT_EQ(workload().currentFramebufferPair().projections[0].type, c.kind);
    }
}

TEST_F(RSPVertexTest, VertexFromHandWrittenBytes) {
    camera(identity(), identity());
    // The scale 0x8000 is one half, so the 1.0 and 2.0 in the vertex come out as 0.5 and 1.0. It
    // must be set before the load, which applies it.
    rsp.setTexture(0, 0, 1, 0x8000, 0x8000);
    // x 10, y -20, z 300, flag, s 1.0, t 2.0 (S10.5), r g b a.
    guest.write_bytes(0x6000, {0x00, 0x0A, 0xFF, 0xEC, 0x01, 0x2C, 0x00, 0x00,
                               0x00, 0x20, 0x00, 0x40, 0x11, 0x22, 0x33, 0x44});
    rsp.setVertex(0x6000, 1, 0);
    EXPECT_EQ(data().positions, (std::vector<float>{10, -20, 300}));
    EXPECT_EQ(data().normalColors, (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44}));
    EXPECT_EQ(data().texcoords, (std::vector<float>{0.5f, 1.0f}));
}

TEST_F(RSPVertexTest, TexcoordsAreScaledOrTheScalesUnderTextureGeneration) {
    camera(identity(), identity());
    rsp.setTexture(0, 0, 1, 0x8000, 0xFFFF);
    writeVertex(0x6000, 0, 0, 0, 64, -32);
    rsp.setVertex(0x6000, 1, 0);
    // s × scale × 2^-21: 64 × 0x8000 is 1.0, -32 × 0xFFFF is -65535/65536.
    EXPECT_EQ(data().texcoords[0], 1.0f);
    EXPECT_EQ(data().texcoords[1], -0.9999847412109375f);

    rsp.setGeometryMode(Lighting | TextureGen);
    rsp.setVertex(0x6000, 1, 0);
    // The vertex's own 64 and -32 are not used here; the raw scales 0x8000 and 0xFFFF are stored
    // as floats. Elements 2 and 3 belong to this second load.
    EXPECT_EQ(data().texcoords[2], 32768.0f);
    EXPECT_EQ(data().texcoords[3], 65535.0f);
    EXPECT_EQ(data().lookAtIndices.back(), 1);  // look-at record 0, generation on
}

TEST_F(RSPVertexTest, SlotRunsMustFitTheSlots) {
    camera(identity(), identity());
    writeVertex(0x6000, 1, 2, 3);
    writeVertex(0x6010, 4, 5, 6);
    // The last slot: 255 + 1 is 256, which just fits.
    rsp.setVertex(0x6000, 1, 255);
    EXPECT_EQ(data().worldIndices.size(), 1u);
    EXPECT_EQ(rsp.vertexIndices[255], 0u);
    // 255 + 2 is 257, so the whole run is refused, including the vertex that would have fitted in
    // slot 255.
    rsp.setVertex(0x6000, 2, 255);
    rsp.setVertex(0x6000, 1, 256);
    rsp.setVertexPD(0x6000, 2, 255);
    rsp.setVertexExtended(0x6000, 2, 255);
    EXPECT_EQ(data().worldIndices.size(), 1u);
    // Three floats are the deltas of the one accepted vertex; the refused extended load must not
    // append any of its own.
    EXPECT_EQ(data().positionDeltas.size(), 3u);
}

TEST_F(RSPVertexTest, RecordsAreAppendedOnlyWhenTheyChange) {
    camera(identity(), identity());
    for (uint32_t n = 0; n < 3; n++) {
        writeLight(n, {uint8_t(n), 0, 0, 0, uint8_t(n), 0, 0, 0, 0x7F, 0, 0, 0, 0, 0, 0, 0});
    }
    // Two lights are followed by the ambient one, which is why three records were written above.
    rsp.setLightCount(2);
    rsp.setFog(256, -128);
    rsp.setGeometryMode(Lighting | Fog);
    writeVertex(0x6000, 1, 2, 3);
    rsp.setVertex(0x6000, 1, 0);
    rsp.setVertex(0x6000, 1, 1);

    // Two lights and the ambient one, one fog record, one world transform: once.
    ASSERT_EQ(data().lightRecords.size(), 3u);
    // The ambient record comes last. Its red byte is 2, stored as a fraction of 255.
    EXPECT_EQ(data().lightRecords[2].col.x, 2.0f / 255);
    EXPECT_EQ(data().fogRecords.size(), 1u);
    EXPECT_EQ(data().fogRecords[0].mul, 256.0f);
    EXPECT_EQ(data().fogRecords[0].offset, -128.0f);
    // The workload's default transform at index 0 and the modelview from the camera.
    EXPECT_EQ(data().worldTransforms.size(), 2u);
    for (size_t v = 0; v < 2; v++) {
        EXPECT_EQ(data().lightIndices[v], 0);
        EXPECT_EQ(data().lightCounts[v], 3);
        EXPECT_EQ(data().fogIndices[v], 1);  // fog record 0, plus one
        EXPECT_EQ(data().worldIndices[v], 1);
    }
    EXPECT_TRUE(state.drawStatus.isChanged(DrawAttribute::Lights));

    rsp.clearGeometryMode(Lighting | Fog);
    rsp.setVertex(0x6000, 1, 2);
    // With both modes off, zero stands for no lights and for no fog, which is why a fog index is
    // stored plus one.
    EXPECT_EQ(data().lightCounts[2], 0);
    EXPECT_EQ(data().fogIndices[2], 0);
}

TEST_F(RSPVertexTest, LightFromHandWrittenBytesAndPointLightsNeedBothFlags) {
    camera(identity(), identity());
    // Colour (255, 128, 0), kc 2, copy (255, 128, 0), kl 3, direction (127, -127, 0) that is
    // also the position (0x7F81, 0x0000, 0x0500), kq 9.
    writeLight(0, {0xFF, 0x80, 0x00, 0x02, 0xFF, 0x80, 0x00, 0x03,
                   0x7F, 0x81, 0x00, 0x00, 0x05, 0x00, 0x09, 0x00});
    // With no directional lights, record 0 serves as the ambient light, so each load below appends
    // a single record.
    rsp.setLightCount(0);
    struct Case {
        bool microcodeFlag;
        bool modeBit;
        bool point;
    };
    for (const Case& c : {Case{false, false, false}, Case{true, false, false}, Case{false, true, false},
                          Case{true, true, true}}) {
        SCOPED_TRACE(c.microcodeFlag * 2 + c.modeBit);
        gbi.flags.pointLighting = c.microcodeFlag;
        rsp.geometryModeStack[0] = Lighting | (c.modeBit ? PointLighting : 0u);
        // The mode was written straight into the stack, so the change is flagged by hand; a load
        // reuses existing records when nothing is marked as changed.
        rsp.lightsChanged = true;
        loadOne(0, 0, 0);
        // Looked up after the load, because that is when lightIndex moves to the new record.
        const RSPLight& light = data().lightRecords[rsp.lightIndex];
        EXPECT_EQ(light.col, float3(1.0f, 128.0f / 255, 0.0f));
        EXPECT_EQ(light.colc, light.col);
        if (c.point) {
            // Read as big-endian 16-bit values, 0x7F81 is 32641 and 0x0500 is 1280.
            EXPECT_EQ(light.posDir, float3(32641.0f, 0.0f, 1280.0f));
            EXPECT_EQ(light.kc, 2u);
            EXPECT_EQ(light.kl, 3u);
            EXPECT_EQ(light.kq, 9u);
        } else {
            // The same bytes read as signed 8-bit values: 0x7F is 127 and 0x81 is -127. The
            // attenuation byte kc is not taken over and reads as 0.
            EXPECT_EQ(light.posDir, float3(127.0f, -127.0f, 0.0f));
            EXPECT_EQ(light.kc, 0u);
        }
    }
}

TEST_F(RSPVertexTest, PerspectiveDivisionAndDeltasOfTheOtherLoaders) {
    camera(identity(), identity());
    // A 12-byte vertex whose colour sits at byte 8 of the colour table.
    guest.write_bytes(0x6004, {0x00, 0x01, 0x00, 0x02, 0x00, 0x03, 0x00, 0x08, 0x00, 0x20, 0x00, 0x40});
    guest.write_bytes(0x6808, {0xAA, 0xBB, 0xCC, 0xDD});
    // The vertex holds the offset 8 where the flag would be, and 0x6800 + 8 is where the colour
    // was written. The base must be set before the load.
    rsp.setVertexColorBasePD(0x6800);
    rsp.setVertexPD(0x6004, 1, 0);  // 4-byte aligned is enough
    EXPECT_EQ(data().positions, (std::vector<float>{1, 2, 3}));
    EXPECT_EQ(data().normalColors, (std::vector<uint8_t>{0xAA, 0xBB, 0xCC, 0xDD}));

    // A 24-byte vertex carries where it was: the deltas are appended once, by the loader.
    writeVertex(0x6100, 10, 20, 30);
    guest.write_bytes(0x6110, {0x00, 0x04, 0x00, 0x14, 0x00, 0x28, 0x00, 0x00});
    rsp.setVertexExtended(0x6100, 1, 1);
    // A delta is the present position minus the earlier one: (10 - 4, 20 - 20, 30 - 40). The first
    // vertex has no earlier position and gets zeros.
    EXPECT_EQ(data().positionDeltas, (std::vector<float>{0, 0, 0, 6, 0, -10}));
    EXPECT_EQ(data().texcoordDeltas.size(), 4u);
}

TEST_F(RSPVertexTest, AttributeSourceReplacesPositions) {
    camera(identity(), identity());
    for (uint32_t i = 0; i < 6; i++) {
        // Six floats from 0.5 to 5.5, packed as two positions of 12 bytes each.
        guest.write32(0x6800 + i * 4, std::bit_cast<uint32_t>(float(i) + 0.5f));
    }
    writeVertex(0x6010, 7, 7, 7);
    // The source runs parallel to the vertices from 0x6000: the vertex at 0x6010 is the second.
    rsp.setVertexAttributeSource(true, 0, 0x6800, 0x6000);
    rsp.setVertexAttributeSource(true, 5, 0x6800, 0x6000);  // no such slot
    rsp.setVertex(0x6010, 1, 0);
    // (0x6010 - 0x6000) / 16 is index 1, so floats 3 to 5 are taken instead of the 7s in the
    // vertex.
    EXPECT_EQ(data().positions, (std::vector<float>{3.5f, 4.5f, 5.5f}));
    EXPECT_EQ(data().transformedPositions[0], float4(3.5f, 4.5f, 5.5f, 1.0f));
}

TEST_F(RSPVertexTest, ModifyVertexChangesInPlaceThenACopy) {
    camera(identity(), identity());
    loadOne(1, 2, 3, 0);
    loadOne(4, 5, 6, 1);
    // No triangle uses vertex 0 yet, so its colour is overwritten without appending anything.
    rsp.modifyVertex(0, 0x10, 0x01020304);
    EXPECT_EQ(data().worldIndices.size(), 2u);
    EXPECT_EQ(data().normalColors[0], 1);
    EXPECT_EQ(data().normalColors[3], 4);

    // Once this triangle refers to vertex 0, changing it in place would alter what has already
    // been drawn.
    rsp.drawIndexedTri(0, 1, 0);
    // The halves are signed quarter pixels: 0x0028 is 40, or 10 pixels, and 0xFFFC is -4, or -1
    // pixel.
    rsp.modifyVertex(0, 0x18, 0x0028FFFC);  // screen (10, -1)
    ASSERT_EQ(data().worldIndices.size(), 3u);
    EXPECT_EQ(rsp.vertexIndices[0], 2u);
    EXPECT_EQ(data().positions[6], 1.0f);
    EXPECT_EQ(data().normalColors[8], 1);  // the copy keeps the colour
    EXPECT_EQ(data().screenPositions[2].x, 10.0f);
    EXPECT_EQ(data().screenPositions[2].y, -1.0f);
    EXPECT_EQ(data().screenPositions[0].x, 320.0f);  // the triangle's vertex is untouched
    EXPECT_EQ(data().vertexModifications, (std::vector<uint32_t>{4, 0x0028FFFC}));

    // Until a triangle uses the copy, later changes go to it.
    rsp.modifyVertex(0, 0x14, 0x00400020);
    rsp.modifyVertex(0, 0x1C, 0x00018000);
    EXPECT_EQ(data().worldIndices.size(), 3u);
    // Offset 0x14 holds S10.5 coordinates, so 0x0040 / 32 is 2.0; offset 0x1C holds a 16.16 depth,
    // so 0x00018000 is 1.5.
    EXPECT_EQ(data().texcoords[4], 2.0f);
    EXPECT_EQ(data().texcoords[5], 1.0f);
    EXPECT_EQ(data().screenPositions[2].z, 1.5f);
    rsp.modifyVertex(300, 0x10, 0);
    EXPECT_EQ(data().worldIndices.size(), 3u);
}

TEST_F(RSPVertexTest, VerticesAndLightsOutsideGuestMemoryAreSkipped) {
    camera(identity(), identity());
    // The base is 16 bytes below the end of the 8 MiB of guest memory, room for exactly one
    // vertex.
    rsp.setSegment(2, 0x7FFFF0);
    writeVertex(0x7FFFF0, 1, 2, 3);
    rsp.setVertex(0x02000000, 1, 0);  // the last 16 bytes: inside
    rsp.setVertex(0x02000000, 2, 0);  // 32 bytes: past the end
    // This resolves to 0x800000, the first address past the end.
    rsp.setLight(0, 0x02000010);
    // The record would start 8 bytes before the end and needs 16, so the viewport set by the
    // camera stays.
    rsp.setViewport(0x02000008);
    EXPECT_EQ(data().worldIndices.size(), 1u);
    EXPECT_EQ(rsp.lights[0].words[0], 0u);
    EXPECT_EQ(rsp.viewport().translate.x, 160.0f);
    // One message for each refused load: the pair of vertices, the light and the viewport.
    EXPECT_EQ(workload().messages.size(), 3u);
}

} // namespace
