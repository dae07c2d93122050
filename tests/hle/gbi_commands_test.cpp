#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "ro64/hle/gbi/raw_triangle.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/rsp/rsp.h"
#include "tests/hle/gbi_fixture.h"

namespace {

using namespace RO64;

class CommandTest : public hle_test::GBITest {
protected:
    // Runs the commands at 0x1000 with the family's end after them.
    void run(std::initializer_list<std::pair<uint32_t, uint32_t>> commands) {
        const bool f3dex2 = family.ucode == GBIUCode::F3DEX2 || family.ucode == GBIUCode::S2DEX2;
        uint32_t address = 0x1000;
        for (const auto& [w0, w1] : commands) {
            writeList(address, {{w0, w1}});
            address += 8;
        }
        writeList(address, {{f3dex2 ? 0xDF000000u : 0xB8000000u, 0}});
        walk(0x1000);
    }

    // Sixteen vertices in slots 0 to 15, spread over the screen.
    void loadSixteenVertices(uint32_t vertexCommand) {
        for (int16_t i = 0; i < 16; i++) {
            writeVertex(0x5000 + uint32_t(i) * 16, int16_t(i * 17 - 120), int16_t((i * 37) % 90 - 45), 0);
        }
        loadScreenViewport();
        loadMatrix(0x6000, identity(), uint8_t(rsp.constants.mtxProjection | rsp.constants.mtxLoad));
        loadMatrix(0x6100, identity(), uint8_t(rsp.constants.mtxLoad));
        run({{vertexCommand, 0x5000}});
    }

    size_t triangleCount() { return data().faceIndices.size() / 3; }
};

TEST_F(CommandTest, RDPCommandsDecodeTheirFields) {
    run({{0xEC00000F, 0xF8000000u}});
    EXPECT_EQ(rdp.convert[2], 0x1FF) << "K2 from w0[0:4] and w1[27:5]";
    run({{0xED010020, 0x02140050}});
    EXPECT_EQ(rdp.scissorMode[0], 2);
    EXPECT_EQ(rdp.scissor.top(), FixedRect(0x10, 0x20, 0x140, 0x50));
    run({{0xF5101A03, 0x0509A2B7}});
    const LoadTile& tile = rdp.tiles[5];
    EXPECT_EQ(tile.fmt, 0);
    EXPECT_EQ(tile.siz, 2);
    EXPECT_EQ(tile.line, 0x0D);
    EXPECT_EQ(tile.tmem, 0x003);
    EXPECT_EQ(tile.palette, 0);
    EXPECT_EQ(tile.cmt, 2);
    EXPECT_EQ(tile.maskt, 6);
    EXPECT_EQ(tile.shiftt, 8);
    EXPECT_EQ(tile.cms, 2);
    EXPECT_EQ(tile.masks, 0xB);
    EXPECT_EQ(tile.shifts, 7);
    run({{0xFC121824, 0xFF33FFFF}});
    EXPECT_EQ(rdp.combine.top(), 0xFF33FFFFFC121824ull) << "the whole command, its byte included";
}

TEST_F(CommandTest, TextureRectanglesTakeTheirCoordinatesFromTheFollowingWords) {
    rdp.setOtherMode(0, 0);
    rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    // The two words after the rectangle are read whatever their command bytes are.
    run({{0xE4000000 | (16u << 14) | (8u << 2), 0}, {0x12000000, 0x00400020}, {0x34000000, 0x04000400}});
    ASSERT_EQ(rectangleCount(), 1u);
    EXPECT_EQ(data().rawTexcoords[0], 2.0f);
    EXPECT_EQ(data().rawTexcoords[1], 1.0f);
    EXPECT_EQ(state.drawCall.rect, FixedRect(0, 0, 64, 32));
}

TEST_F(CommandTest, F3DFamilyCommands) {
    rsp.popMatrix(0);
    loadMatrix(0x6200, identity(), 0);
    const int32_t depth = rsp.modelViewStackSize;
    // A projection pop (w1 not 0) does nothing; a model-view pop pops.
    rsp.matrix(0x6200, uint8_t(rsp.constants.mtxPush));
    const int32_t pushed = rsp.modelViewStackSize;
    run({{0xBD000000, 1}});
    EXPECT_EQ(rsp.modelViewStackSize, pushed);
    run({{0xBD000000, 0}});
    EXPECT_EQ(rsp.modelViewStackSize, depth);

    // G_MOVEWORD 12 writes a vertex; 6 sets a segment.
    run({{0xBC000406, 0x00123450}});
    EXPECT_EQ(rsp.segments[1], 0x00123450u);
}

TEST_F(CommandTest, TriangleCommandsOfTheFamilies) {
    struct Case {
        GBIUCode family;
        uint32_t vertexCommand;  // 16 vertices into slots 0 to 15
        uint32_t w0, w1;
        size_t triangles;
    };
    const std::vector<Case> cases = {
        {GBIUCode::F3D, 0x04F00100, 0xBF000000, 0x000A141E, 1},
        {GBIUCode::F3D, 0x04F00100, 0xB5000000, 0x000A141E, 2},
        {GBIUCode::F3DGE, 0x04F00100, 0xB1000000, 0, 0},
        {GBIUCode::F3DGE, 0x04F00100, 0xB1000003, 0x21, 1},
        {GBIUCode::F3DGE, 0x04F00100, 0xB1004563, 0x87654321, 4},
        {GBIUCode::F3DEX, 0x04000400, 0xB1020406, 0x00080A0C, 2},
        {GBIUCode::F3DEX2, 0x01010020, 0x05020406, 0, 1},
        {GBIUCode::F3DEX2, 0x01010020, 0x07020406, 0x00080A0C, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "family " << uint32_t(c.family) << " " << std::hex << c.w0);
        useFamily(c.family);
        loadSixteenVertices(c.vertexCommand);
        const size_t before = triangleCount();
        run({{c.w0, c.w1}});
        EXPECT_EQ(triangleCount() - before, c.triangles);
    }
}

TEST_F(CommandTest, F3DEX2Commands) {
    useFamily(GBIUCode::F3DEX2);
    // G_VTX with 4 vertices ending at slot 10 loads slots 6 to 9.
    for (int16_t i = 0; i < 4; i++) {
        writeVertex(0x5000 + uint32_t(i) * 16, int16_t(100 + i), 0, 0);
    }
    run({{0x01004014, 0x5000}});
    for (uint32_t slot = 6; slot < 10; slot++) {
        EXPECT_EQ(rsp.vertices[slot].x, int16_t(100 + slot - 6));
    }
    EXPECT_EQ(rsp.vertices[5].x, 0);

    // G_SETOTHERMODE_H with a shift past 32 - length uses shift 0.
    run({{0xE3001E03, 0xF}});  // length 4 at 30: 32 - 4 - 30 < 0
    EXPECT_EQ(rsp.otherMode().high & 0xFu, 0xFu);
    // G_SPECIAL_1 with sub-command 1 leaves a record without H alone.
    rsp.modelViewProjectionChanged = false;
    rsp.modelViewProjection = identity();
    rsp.modelViewProjection[0][0] = 5.0f;
    run({{0xD5000001, 0}});
    EXPECT_EQ(rsp.modelViewProjection[0][0], 5.0f);
    // G_MOVEWORD 12 sets modelViewProjectionChanged to (w1 is 0).
    run({{0xDB0C0000, 0}});
    EXPECT_TRUE(rsp.modelViewProjectionChanged);
    run({{0xDB0C0000, 1}});
    EXPECT_FALSE(rsp.modelViewProjectionChanged);
}

TEST_F(CommandTest, ExtendedCommandsPlaceAgainstTheColourImageWidth) {
    // Colour width 320 (the fixture's); extended opcode 0x64.
    rdp.setOtherMode(0, 0);
    rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    run({{0x00525464, 0x10000064}});
    ASSERT_EQ(interpreter.extendedOpcode, 0x64);
    struct Case {
        const char* name;
        std::vector<std::pair<uint32_t, uint32_t>> commands;
        FixedRect rect;
    };
    const std::vector<Case> cases = {
        // 2: tile 0, both origins at 512 (the middle): 4 to 12 pixels right of it.
        {"texture rectangle",
         {{0x64000002, (512u << 3) | (512u << 15)}, {(16u << 16) | 0, (48u << 16) | 32}, {0, 0x04000400}},
         FixedRect(16 + 640, 0, 48 + 640, 32)},
        {"texture rectangle, not placed, flipped",
         {{0x64000002, 0x4004000 | 0x80}, {(16u << 16), (48u << 16) | 32}, {0, 0x04000400}},
         FixedRect(16, 0, 48, 32)},
        // 3: both origins at the right edge.
        {"fill rectangle", {{0x64000003, 1024u | (1024u << 12)}, {0xFFE00000u, (0xFFF0u << 16) | 40}},
         FixedRect(1280 - 32, 0, 1280 - 16, 40)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::pair<uint32_t, uint32_t>> list = c.commands;
        uint32_t address = 0x1000;
        for (const auto& [w0, w1] : list) {
            writeList(address, {{w0, w1}});
            address += 8;
        }
        writeList(address, {{0x02000000, 7}, {0xB8000000, 0}});
        hle_test::commandTrace().clear();
        walk(0x1000);
        EXPECT_EQ(state.drawCall.rect, c.rect);
        EXPECT_EQ(hle_test::commandTrace(), std::vector<uint32_t>{7}) << "the walk goes on after the words read";
    }
    // 5: a scissor from the middle to the right edge.
    run({{0x64000005, 1u | (512u << 2) | (1024u << 14)}, {0, (0u << 16) | 960}});
    EXPECT_EQ(rdp.scissor.top(), FixedRect(640, 0, 1280, 960));
    EXPECT_EQ(rdp.scissorMode[0], 1);
    // 51: the rectangle scale mode.
    run({{0x64000033, 2}});
    EXPECT_EQ(rdp.rectScaleMode, 2);
    // Sub-operation 0 tells the list that extended commands exist.
    run({{0x00525464, 0x00007000}});
    EXPECT_EQ(guest.read32(0x7000), 1u);
    // Sub-operation 2 switches them off: the command goes to the table again.
    run({{0x00525464, 0x20000000}, {0x64000033, 1}});
    EXPECT_EQ(rdp.rectScaleMode, 2);
    EXPECT_EQ(interpreter.extendedOpcode, 0);
}

TEST_F(CommandTest, ExtendedCommandFields) {
    interpreter.extendedOpcode = 0x64;
    // 8: a bound of 0xFFFF is 65535.
    run({{0x64000008, 0x800 | (0x800 << 12)}, {0xFFFC0004, 0}, {0x0000FFFF, 0xFFFF0010}});
    EXPECT_EQ(rdp.scissorAlignment.offsetUlx, -4);
    EXPECT_EQ(rdp.scissorAlignment.offsetUly, 4);
    EXPECT_EQ(rdp.scissorAlignment.boundTop, 65535);
    EXPECT_EQ(rdp.scissorAlignment.boundRight, 65535);
    EXPECT_EQ(rdp.scissorAlignment.boundBottom, 16);

    // 12 pushes a projection group; 13 pops it with the flag in w1 bit 8.
    run({{0x6400000C, 42}, {(1u << 0) | (1u << 1) | (1u << 19), 0}});
    EXPECT_EQ(rsp.projectionGroups.size, 2);
    EXPECT_EQ(rsp.projectionGroups.entries[1].id, 42u);
    EXPECT_EQ(rsp.projectionGroups.entries[1].editable, 1);
    run({{0x6400000D, 1}});
    EXPECT_EQ(rsp.projectionGroups.size, 2) << "without the flag the model-view stack pops";
    run({{0x6400000D, 0x101}});
    EXPECT_EQ(rsp.projectionGroups.size, 1);

    // 49: a slot above 1 names no source.
    run({{0x64000031, 1u | (3u << 1)}, {0x1000, 0x2000}});
    EXPECT_FALSE(rsp.vertexAttributeEnabled[0]);
    EXPECT_FALSE(rsp.vertexAttributeEnabled[1]);
    run({{0x64000031, 1u | (1u << 1)}, {0x1000, 0x2000}});
    EXPECT_TRUE(rsp.vertexAttributeEnabled[1]);

    // An index above 52 is ignored.
    run({{0x64000035, 3}, {0x64000034, 1}});
    EXPECT_EQ(rdp.scissorScaleMode, 1);
}

TEST_F(CommandTest, BackgroundCopyDrawsOneRectanglePerStrip) {
    useFamily(GBIUCode::S2DEX);
    enhancementConfig.s2dex.framebufferFastPath = false;
    rdp.setOtherMode(0, 0);
    struct Case {
        uint8_t fmt;
        size_t rectangles;
    };
    // 320 × 240 in 16-row strips: 15 rectangles; colour-indexed strips are half as high.
    for (const Case& c : {Case{0, 15}, Case{2, 30}}) {
        SCOPED_TRACE(int(c.fmt));
        const uint32_t record = 0x8000;
        guest.write16(record + 2, 320 << 2);
        guest.write16(record + 6, 320 << 2);
        guest.write16(record + 10, 240 << 2);
        guest.write16(record + 14, 240 << 2);
        guest.write32(record + 16, 0x100000);
        guest.write8(record + 22, c.fmt);
        guest.write8(record + 23, 2);
        guest.write16(record + 30, 16 << 2);
        const size_t before = rectangleCount();
        run({{0x02000000, record}});
        EXPECT_EQ(rectangleCount() - before, c.rectangles);
        EXPECT_EQ(rdp.textureImage.address, 0x100000u) << "translated once";
    }
    // A strip of 0, or of less than a row (strip heights are 10.2), draws and loads nothing,
    // also on an image less than a texel wide whose tile would wrap to 16384 rows.
    const size_t before = rectangleCount();
    const size_t loadsBefore = data().loadOperations.size();
    guest.write8(0x8000 + 22, 0);
    for (uint16_t strip = 0; strip < 4; strip++) {
        for (uint16_t width = 0; width < 4; width++) {
            guest.write16(0x8000 + 2, width);
            guest.write16(0x8000 + 10, 1 << 2);
            guest.write16(0x8000 + 30, strip);
            run({{0x02000000, 0x8000}});
        }
    }
    EXPECT_EQ(rectangleCount(), before);
    EXPECT_EQ(data().loadOperations.size(), loadsBefore);
}

TEST_F(CommandTest, ScaledBackgroundsCoverTheirFrameInsideTheScissor) {
    useFamily(GBIUCode::S2DEX);
    enhancementConfig.s2dex.framebufferFastPath = false;
    rdp.setOtherMode(0, 0);
    // A 64 × 64 16-bit image at 0x100000 in a 64 × 64 frame at (16, 16), scale 1.0 (1024).
    auto writeBackground = [&](uint32_t record, int16_t frameX, uint16_t scale) {
        guest.write16(record + 2, 64 << 2);
        guest.write16(record + 4, uint16_t(frameX << 2));
        guest.write16(record + 6, 64 << 2);
        guest.write16(record + 10, 64 << 2);
        guest.write16(record + 12, 16 << 2);
        guest.write16(record + 14, 64 << 2);
        guest.write32(record + 16, 0x100000);
        guest.write8(record + 22, 0);
        guest.write8(record + 23, 2);
        guest.write16(record + 28, scale);
        guest.write16(record + 30, scale);
        guest.write32(record + 32, 0);
    };
    writeBackground(0x8000, 16, 1024);
    run({{0x01000000, 0x8000}});
    // A line of 64 texels takes 16 words and one more: 512 / 17 = 30 rows a load, so the
    // 64 rows come in three strips.
    const size_t drawn = rectangleCount();
    EXPECT_EQ(drawn, 3u);
    EXPECT_EQ(data().loadOperations.size(), drawn) << "one load per strip";

    // Wholly outside the scissor (right of 320): nothing drawn, no group opened.
    writeBackground(0x8000, 400, 1024);
    run({{0x01000000, 0x8000}});
    EXPECT_EQ(rectangleCount(), drawn);
    EXPECT_EQ(state.drawCallGroup.owner, nullptr);
    EXPECT_TRUE(workload().drawCallGroups.empty());

    // Starting 48 rows down, the second strip (30 rows) runs past the image's bottom: the rows
    // before the wrap come from the bottom of the image into the first TMEM rows, the rows after
    // it from the top of the image into the TMEM rows that follow (17 words a row).
    writeBackground(0x8000, 16, 1024);
    guest.write16(0x8000 + 8, 48 << 5);
    const size_t loadsBefore = data().loadOperations.size();
    run({{0x01000000, 0x8000}});
    constexpr uint32_t Stride = 64 * 2;
    bool bottomFirst = false, topAfter = false;
    for (size_t i = loadsBefore; i < data().loadOperations.size(); i++) {
        const LoadOperation& load = data().loadOperations[i];
        bottomFirst |= load.texture.address == 0x100000 + 60 * Stride && load.tile.tmem == 0;
        topAfter |= load.texture.address == 0x100000 && load.tile.tmem == 4 * 17;
    }
    EXPECT_TRUE(bottomFirst);
    EXPECT_TRUE(topAfter);
    const size_t afterWrap = rectangleCount();

    // A zero scale counts as 1/1024, the same as a scale of 1.
    writeBackground(0x8000, 16, 1);
    run({{0x01000000, 0x8000}});
    const size_t withOne = rectangleCount() - afterWrap;
    writeBackground(0x8000, 16, 0);
    run({{0x01000000, 0x8000}});
    EXPECT_EQ(rectangleCount() - afterWrap - withOne, withOne);
}

TEST_F(CommandTest, S2DEXTextureRectanglesNeedTheirHalfWords) {
    rdp.setOtherMode(0, 0);
    rdp.setTile(0, 0, 2, 16, 0, 0, 0, 0, 0, 0, 0, 0);
    struct Case {
        GBIUCode family;
        uint32_t half1, half2;
        size_t rectangles;
    };
    for (const Case& c : {Case{GBIUCode::S2DEX, 0xB4000000, 0xB3000000, 1}, Case{GBIUCode::S2DEX, 0xE1000000, 0xB3000000, 0},
                          Case{GBIUCode::S2DEX2, 0xE1000000, 0xF1000000, 1}, Case{GBIUCode::S2DEX2, 0xB4000000, 0xF1000000, 0}}) {
        SCOPED_TRACE(testing::Message() << uint32_t(c.family) << " " << std::hex << c.half1);
        useFamily(c.family);
        const size_t before = rectangleCount();
        run({{0xE4000000 | (16u << 14) | (8u << 2), 0}, {c.half1, 0}, {c.half2, 0x04000400}});
        EXPECT_EQ(rectangleCount() - before, c.rectangles);
    }
}

TEST_F(CommandTest, ObjectTextureLoadsFollowTheirStatusWord) {
    useFamily(GBIUCode::S2DEX2);
    // A block load of 256 texels from 0x100000 into TMEM 0, status word 1, flag 1 mask 1.
    const uint32_t object = 0x9000;
    guest.write32(object, 0x33);
    guest.write32(object + 4, 0x100000);
    guest.write16(object + 10, 255);
    guest.write16(object + 12, 256);
    guest.write16(object + 14, 4);
    guest.write32(object + 16, 1);
    guest.write32(object + 20, 1);
    const size_t loads = data().loadOperations.size();
    run({{0x05000017, object}});
    EXPECT_EQ(data().loadOperations.size(), loads + 1);
    EXPECT_EQ(rsp.objectLoadStatus[1], 1u);
    // Already loaded: nothing, even with another image.
    guest.write32(object + 4, 0x200000);
    run({{0x05000017, object}});
    EXPECT_EQ(data().loadOperations.size(), loads + 1);
    // A length of 0 (0xFF + 1) copies nothing and reuses the last data, the changed image's.
    rsp.objectLoadStatus[1] = 0;
    run({{0x050000FF, 0x7000}});
    EXPECT_EQ(data().loadOperations.size(), loads + 2);
    EXPECT_EQ(rdp.textureImage.address, 0x200000u);
    // A status id beyond the four words is ignored.
    guest.write16(object + 14, 16);
    run({{0x05000017, object}});
    EXPECT_EQ(data().loadOperations.size(), loads + 2);
}

TEST(RawTriangle, DecodesEdgesAndCoefficients) {
    // A flat triangle: no colour, coordinates or depth.
    uint32_t flat[8] = {0x08000000 | (40u << 2), (30u << 2) << 16 | (10u << 2), 20u << 16, 0, 10u << 16, 1u << 16};
    RawTriangle t;
    ASSERT_TRUE(decodeRawTriangle(flat, RawTriangleWordBudget, false, t));
    const float expected[12] = {10, 10, 0, 1, 40, 40, 0, 1, 20, 30, 0, 1};
    for (int i = 0; i < 12; i++) {
        EXPECT_EQ(t.positions[i], expected[i]) << i;
    }
    for (float c : t.colors) EXPECT_EQ(c, 0.0f);
    for (float c : t.texcoords) EXPECT_EQ(c, 0.0f);

    // Shade, texture and depth without perspective: w 1, and s and t as S10.5 texels.
    uint32_t full[44] = {};
    std::memcpy(full, flat, sizeof(flat));
    full[0] = (full[0] & 0x00FFFFFFu) | 0x0F000000u | (2u << 16) | (1u << 19);
    full[5] = 0;
    uint32_t* shade = full + 8;
    shade[0] = (255u << 16) | 128u;  // R 255, G 128
    shade[8] = (1u << 16);           // dR/de 1
    uint32_t* texture = full + 24;
    texture[0] = (64u << 16) | 32u;  // S 64, T 32
    texture[1] = (1u << 16);         // W 1
    texture[8] = (2u << 16);         // dS/de 2
    uint32_t* depth = full + 40;
    depth[0] = 0x40000000;  // Z 0.5
    ASSERT_TRUE(decodeRawTriangle(full, RawTriangleWordBudget, false, t));
    EXPECT_EQ(t.tile, 2);
    EXPECT_EQ(t.levels, 1);
    EXPECT_FLOAT_EQ(t.colors[0], 1.0f);
    EXPECT_FLOAT_EQ(t.colors[1], 128.0f / 255.0f);
    EXPECT_FLOAT_EQ(t.colors[4], (255.0f + 30.0f) / 255.0f) << "30 rows down the edge";
    for (int v = 0; v < 3; v++) {
        EXPECT_EQ(t.positions[v * 4 + 3], 1.0f);
        EXPECT_FLOAT_EQ(t.positions[v * 4 + 2], 0.5f);
    }
    EXPECT_FLOAT_EQ(t.texcoords[0], 64.0f / 32.0f);
    EXPECT_FLOAT_EQ(t.texcoords[1], 32.0f / 32.0f);
    EXPECT_FLOAT_EQ(t.texcoords[2], (64.0f + 60.0f) / 32.0f);

    // Not a triangle, or longer than the budget: nothing.
    uint32_t notTriangle[2] = {0x24000000, 0};
    EXPECT_FALSE(decodeRawTriangle(notTriangle, RawTriangleWordBudget, false, t));
    EXPECT_FALSE(decodeRawTriangle(full, 21, false, t));
}

} // namespace
