/*
 * Drives the RDP load commands for blocks, tiles and palettes and checks the TMEM bytes that come
 * out. A load takes two steps: loadBlock, loadTile or loadTLUT records a LoadOperation, and
 * replayLoad later copies from guest memory into the 4 KiB of TMEM. A test therefore sets the
 * texture image and the tile first, then loads, then replays. Fixed byte tables cover the basic
 * layouts, while random tiles are compared with forwardCopy, a plain model of the copy. The
 * remaining tests cover refused or empty loads, developer messages and the hash of background
 * tiles.
 */
#include <gtest/gtest.h>

#include <array>
#include <random>
#include <utility>
#include <vector>

#include "ro64/textures/texture_replacement_lookup.h"
#include "tests/hle/geometry_fixture.h"

namespace {

using namespace RO64;

using Bytes = std::vector<uint8_t>;
using Placed = std::vector<std::pair<uint32_t, Bytes>>;  // an address and the bytes from it

class RDPLoadTest : public hle_test::GeometryTest {
protected:
    // Tile 0 as a load tile.
    void loadTile0(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmemWord) {
        rdp.setTile(0, fmt, siz, line, tmemWord, 0, 0, 0, 0, 0, 0, 0);
    }

    void replayAll() {
        for (const LoadOperation& operation : data().loadOperations) {
            rdp.replayLoad(operation);
        }
    }

    Bytes tmemAt(uint32_t address, size_t count) const {
        return Bytes(rdp.tmem.begin() + address, rdp.tmem.begin() + address + count);
    }
};

TEST_F(RDPLoadTest, ReplayedLoadsFillTMEMByteForByte) {
    struct Case {
        const char* name;
        LoadOperation::Type type;
        TextureImage image;
        uint8_t fmt, siz;
        uint16_t line, tmemWord;
        uint16_t uls, ult, lrs, lrt;  // lrt is dxt for a block
        Placed source;                 // big-endian bytes in guest memory
        Placed expected;               // TMEM bytes
    };
    // dxt counts in steps of 1/2048 of a row: 2048 ends a row at each 64-bit word, 1024 at each
    // second one, and odd rows hold their 32-bit halves swapped. TMEM word 256 is byte 0x800. Tile
    // corners have two fraction bits, so 1023 << 2 is texel 1023.
    const Case cases[] = {
        {"a palette entry fills a word", LoadOperation::Type::TLUT, {0x9000, 0, 2, 16}, 0, 0, 0, 256,
         0, 0, 0, 0,
         {{0x9000, {0x12, 0x34}}},
         {{0x800, {0x12, 0x34, 0x12, 0x34, 0x12, 0x34, 0x12, 0x34}}}},
        {"32-bit RGBA splits over the halves", LoadOperation::Type::Block, {0x9000, 0, 3, 2}, 0, 3, 0, 0,
         0, 0, 1, 0,
         {{0x9000, {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88}}},
         {{0x000, {0x11, 0x22, 0x55, 0x66}}, {0x800, {0x33, 0x44, 0x77, 0x88}}}},
        {"16-bit block, a row per word", LoadOperation::Type::Block, {0x9000, 0, 2, 4}, 0, 2, 0, 0,
         0, 0, 15, 2048,
         {{0x9000, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}}},
         {{0x00, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x0C, 0x0D, 0x0E, 0x0F, 0x08, 0x09, 0x0A, 0x0B,
                  0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x1C, 0x1D, 0x1E, 0x1F, 0x18, 0x19, 0x1A, 0x1B}}}},
        {"4-bit block, two words a row", LoadOperation::Type::Block, {0x9000, 4, 0, 32}, 4, 0, 0, 0,
         0, 0, 63, 1024,
         {{0x9000, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                    0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F}}},
         {{0x00, {0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
                  0x14, 0x15, 0x16, 0x17, 0x10, 0x11, 0x12, 0x13, 0x1C, 0x1D, 0x1E, 0x1F, 0x18, 0x19, 0x1A, 0x1B}}}},
        // Three rows of 2 KiB: TMEM keeps two, the first of them (row 1) at 2 KiB and swapped.
        {"a tile that wraps TMEM", LoadOperation::Type::Tile, {0x9000, 0, 2, 1024}, 0, 2, 256, 0,
         0, 0, 1023 << 2, 2 << 2,
         {{0x9000, {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7}},
          {0x9800, {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7}},
          {0xA000, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}}},
         {{0x000, {0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7}},
          {0x800, {0xB4, 0xB5, 0xB6, 0xB7, 0xB0, 0xB1, 0xB2, 0xB3}}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::fill(rdram.begin() + 0x9000, rdram.begin() + 0xB000, 0);
        for (const auto& [address, bytes] : c.source) {
            for (size_t i = 0; i < bytes.size(); i++) {
                guest.write8(address + uint32_t(i), bytes[i]);
            }
        }
        rdp.tmem.fill(0);
        data().loadOperations.clear();
        rdp.setTextureImage(c.image.fmt, c.image.siz, c.image.width, c.image.address);
        loadTile0(c.fmt, c.siz, c.line, c.tmemWord);
        switch (c.type) {
        case LoadOperation::Type::Block:
            rdp.loadBlock(0, c.uls, c.ult, c.lrs, c.lrt);
            break;
        case LoadOperation::Type::Tile:
            rdp.loadTile(0, c.uls, c.ult, c.lrs, c.lrt);
            break;
        case LoadOperation::Type::TLUT:
            rdp.loadTLUT(0, c.uls, c.ult, c.lrs, c.lrt);
            break;
        }
        // Nothing reaches TMEM until the replay.
        ASSERT_EQ(data().loadOperations.size(), 1u);
        EXPECT_EQ(tmemAt(0, 8), Bytes(8, 0));
        replayAll();
        for (const auto& [address, bytes] : c.expected) {
            EXPECT_EQ(tmemAt(address, bytes.size()), bytes) << "at TMEM 0x" << std::hex << address;
        }
        EXPECT_EQ(rdp.tmemLoads[c.tmemWord].type, c.type);
    }
}

// TMEM after a load, copied word by word in the order the RDP writes them: the model that
// the replay, which writes only the bytes that survive, must agree with.
std::array<uint8_t, TMEMBytes> forwardCopy(std::array<uint8_t, TMEMBytes> tmem, const std::vector<uint8_t>& rdram,
                                           LoadOperation::Type type, const LoadTile& tile, const TextureImage& image) {
    const bool block = type == LoadOperation::Type::Block;
    const bool tlut = type == LoadOperation::Type::TLUT;
    // 32-bit RGBA puts red and green in the lower 2 KiB of TMEM, and blue and alpha at the same
    // offset in the upper 2 KiB. Eight source bytes thus advance each half by 4, and addresses
    // wrap at 2 KiB.
    const bool rgba32 = tile.siz == 3 && tile.fmt == 0;
    const uint32_t mask = rgba32 ? 0x7FF : 0xFFF;
    const uint32_t step = rgba32 ? 4 : 8;
    // Bytes per image row. A texel of siz 0 takes half a byte and each step doubles it, so a width
    // of 16 with siz 2 gives (16 << 2) >> 1 = 32.
    const uint64_t bpr = (uint64_t(image.width) << image.siz) >> 1;
    const int64_t uls = block ? tile.uls : tile.uls >> 2, ult = block ? tile.ult : tile.ult >> 2;
    const int64_t lrs = block ? tile.lrs : tile.lrs >> 2, lrt = tile.lrt >> 2;
    // Units are 64-bit words, or entries for a palette. A word holds 16 >> siz texels, so 16
    // texels of siz 2 give (15 >> 2) + 1 = 4 words. The tile's siz counts here, while the image's
    // siz sets the source pitch.
    const int64_t units = tlut ? lrs - uls + 1 : (lrs < uls ? 0 : ((lrs - uls) >> (4 - tile.siz)) + 1);
    int64_t rows = block ? 1 : lrt - ult + 1;
    uint64_t a = image.address + uint64_t(ult) * bpr + ((uint64_t(uls) << image.siz) >> 1);
    uint32_t t = (uint32_t(tile.tmem) * 8) & mask;
    uint32_t swap = 0;
    auto put = [&](const uint8_t b[8]) {
        for (uint32_t k = 0; k < (rgba32 ? 4u : 8u); k++) {
            if (rgba32) {
                const uint8_t low[4] = {b[0], b[1], b[4], b[5]}, high[4] = {b[2], b[3], b[6], b[7]};
                // XOR with 4 exchanges the 32-bit halves of a word on odd rows; for 32-bit RGBA it
                // exchanges neighbouring groups of 4 bytes in both halves of TMEM.
                tmem[((t + k) ^ swap) & 0x7FF] = low[k];
                tmem[(((t + k) ^ swap) & 0x7FF) | 0x800] = high[k];
            } else {
                tmem[((t + k) ^ swap) & 0xFFF] = b[k];
            }
        }
    };
    auto word = [&](uint64_t at, uint8_t b[8]) {
        // Guest memory holds 32-bit words in host order, so the byte of a guest address sits at
        // address ^ 3. For a palette, k & 1 repeats the two bytes of an entry four times across
        // the word.
        for (uint32_t k = 0; k < 8; k++) b[k] = tlut ? rdram[(at + (k & 1)) ^ 3] : rdram[(at + k) ^ 3];
    };
    if (units <= 0 || rows <= 0) return tmem;
    if (block) {
        uint32_t counter = 0;
        for (int64_t w = 0; w < units; w++, a += 8) {
            uint8_t b[8];
            word(a, b);
            put(b);
            // One word may end more than one row, hence the loop: with a dxt of 4095 the second
            // word takes the counter from 2047 to 6142, which means two line steps and a swap that
            // is back where it was.
            for (counter += tile.lrt; counter >= 2048; counter -= 2048) {
                t += uint32_t(tile.line) * 8;
                swap ^= 4;
            }
            t = (t + step) & mask;
        }
        return tmem;
    }
    // A line counts 64-bit words of four palette entries, and each loaded entry fills 8 bytes, so
    // the stride of a palette is four times as long.
    const uint64_t stride = uint64_t(tile.line) * (tlut ? 32 : 8);
    if (stride != 0 && uint64_t(units) * step <= stride) {
        // Rows that do not overlap are cut to the last ones that span TMEM. A 2048-byte stride
        // gives (2048 + 4095) / 2048 = 2, so three rows skip one. Source, destination and swap
        // must advance as if the skipped rows had been copied, so an odd skip starts swapped.
        const int64_t maxRows = int64_t((stride + mask) / stride);
        if (rows > maxRows) {
            const int64_t skip = rows - maxRows;
            a += uint64_t(skip) * bpr;
            t = uint32_t((t + uint64_t(skip) * stride) & mask);
            swap = (skip & 1) * 4;
            rows = maxRows;
        }
    }
    for (int64_t row = 0; row < rows; row++) {
        const uint32_t rowT = t;
        for (int64_t u = 0; u < units; u++) {
            uint8_t b[8];
            word(a + uint64_t(u) * (tlut ? 2 : 8), b);
            put(b);
            t = (t + step) & mask;
        }
        // The next row is placed from the start of this one, not from its end. Long rows can
        // therefore overlap, and a line of 0 puts the rows on one place, where the last one wins.
        t = uint32_t((rowT + stride) & mask);
        a += bpr;
        swap ^= 4;
    }
    return tmem;
}

// Whatever a tile claims, a replay writes each TMEM byte at most once and leaves TMEM as the
// word-by-word copy does: rows longer than TMEM, rows that overlap or share one place (line
// 0), more rows than TMEM holds, 32-bit RGBA halves, palettes and blocks with any dxt.
TEST_F(RDPLoadTest, ReplaysWriteEachSurvivingByteOnce) {
    std::mt19937 rng(52);
    for (uint32_t i = 0; i < 0x40000; i += 4) {
        guest.write32(0x100000 + i, uint32_t(rng()));
    }
    const LoadOperation::Type types[] = {LoadOperation::Type::Tile, LoadOperation::Type::TLUT,
                                         LoadOperation::Type::Block};
    for (int round = 0; round < 300; round++) {
        const LoadOperation::Type type = types[round % 3];
        TextureImage image{0x100000 + 8 * uint32_t(rng() % 64), uint8_t(rng() % 5), uint8_t(rng() % 4),
                           uint16_t(1 + rng() % 256)};
        LoadTile tile{};
        tile.fmt = uint8_t(rng() % 2 == 0 ? 0 : rng() % 5);
        tile.siz = uint8_t(rng() % 4);
        const uint16_t lines[] = {0, 1, 2, 3, 8, 64, 256, uint16_t(rng() % 512)};
        tile.line = lines[rng() % 8];
        tile.tmem = uint16_t(rng() % 512);
        if (type == LoadOperation::Type::Block) {
            tile.lrs = uint16_t(rng() % 2048);
            tile.lrt = uint16_t(rng() % 3 == 0 ? rng() % 0x1000 : rng() % 4096 & 0xF00);
        } else {
            tile.uls = uint16_t(rng() % 64);
            tile.ult = uint16_t(rng() % 64);
            // With two fraction bits this reaches about 600 palette entries of 8 bytes, some 4800
            // bytes, so a single row can run past the end of TMEM.
            tile.lrs = uint16_t(tile.uls + rng() % (type == LoadOperation::Type::TLUT ? 2400 : 4800));
            tile.lrt = uint16_t(tile.ult + rng() % 2400);
        }
        SCOPED_TRACE(testing::Message() << "round " << round);
        // The filler makes bytes outside the load count too: model and replay both start from it
        // and must leave it in the same places.
        rdp.tmem.fill(0x5A);
        const auto expected = forwardCopy(rdp.tmem, rdram, type, tile, image);
        EXPECT_LE(rdp.copyToTMEM(type, tile, image), TMEMBytes);
        ASSERT_EQ(rdp.tmem, expected);
    }

    // Tiles whose lower edge lies above the upper one wrap to 16384 rows of up to 8192 words:
    // a background strip of less than a row on an image of 0 to 3 texels, and the widest tile.
    const uint16_t lowerEdges[] = {0xFFFD, 0xFFFE, 0xFFFF};
    for (uint16_t lrt : lowerEdges) {
        for (uint16_t lrs : {uint16_t(0xFFFC), uint16_t(0xFFFD), uint16_t(0xFFFE), uint16_t(0xFFFF)}) {
            for (uint16_t line : {uint16_t(0), uint16_t(1)}) {
                LoadTile tile{};
                tile.siz = 3;
                tile.line = line;
                tile.lrs = lrs;
                tile.lrt = lrt;
                // Copied word by word, one such tile would take 16384 * 8192, about 134 million
                // words. The replay must still write no more bytes than TMEM has.
                EXPECT_LE(rdp.copyToTMEM(LoadOperation::Type::Tile, tile, {0, 0, 3, 0}), TMEMBytes);
                EXPECT_LE(rdp.copyToTMEM(LoadOperation::Type::TLUT, tile, {0, 0, 2, 0}), TMEMBytes);
            }
        }
    }
}

TEST_F(RDPLoadTest, LoadsRecordTheirOperationAndCoordinates) {
    rdp.setTextureImage(0, 2, 64, 0x80009000);  // 24 bits without extended RDRAM
    loadTile0(0, 2, 16, 0);
    state.drawStatus.clear();
    rdp.loadTile(0, 4, 8, 60, 28);
    ASSERT_EQ(data().loadOperations.size(), 1u);
    const LoadOperation& operation = data().loadOperations[0];
    EXPECT_EQ(operation.type, LoadOperation::Type::Tile);
    EXPECT_EQ(operation.texture.address, 0x9000u);
    EXPECT_EQ(operation.tile.line, 16);
    EXPECT_EQ(operation.tile.lrs, 60);
    EXPECT_EQ(operation.lrt, 28);
    EXPECT_TRUE(state.drawStatus.isChanged(DrawAttribute::Texture));

    // A block past 2048 texels, or turned around, stores its coordinates and nothing else.
    state.drawStatus.clear();
    // Texels 0 to 2048 are 2049 in number. All three calls use tile 1, so the corners checked
    // below are those of the last call, and the one recorded operation is still the earlier load
    // of tile 0.
    rdp.loadBlock(1, 0, 0, 2048, 0);
    rdp.loadBlock(1, 9, 0, 8, 0);
    rdp.loadTile(1, 8, 0, 4, 0);
    EXPECT_EQ(data().loadOperations.size(), 1u);
    EXPECT_EQ(rdp.tiles[1].uls, 8);
    EXPECT_EQ(rdp.tiles[1].lrs, 4);
    EXPECT_FALSE(state.drawStatus.isAnyChanged());
}

TEST_F(RDPLoadTest, SourcesOutsideGuestMemoryCopyNothing) {
    // A 24-bit start near the end of guest memory, rows of 2 KiB reaching 14 KiB past it.
    rdp.setTextureImage(0, 2, 1024, 0x7FF800);
    loadTile0(0, 2, 256, 0);
    // 0x7FF800 + 2 KiB is exactly 8 MiB, so the first of the eight rows lies inside guest memory,
    // yet the load is dropped whole.
    rdp.loadTile(0, 0, 0, 1023 << 2, 7 << 2);
    rdp.setTextureImage(0, 2, 1024, 0xFFF000);
    rdp.loadBlock(0, 0, 0, 2047, 0);
    rdp.loadTLUT(0, 0, 0, 255 << 2, 0);
    rdp.tmem.fill(0x5A);
    replayAll();
    EXPECT_EQ(tmemAt(0, 8), Bytes(8, 0x5A));
    EXPECT_EQ(workload().messages.size(), 3u);
    uint64_t hash = 7;
    // False alone could also mean that no replacement was found, as a later test shows with
    // readable bytes. The untouched 7 tells the cases apart: for an unreadable source no hash is
    // stored.
    EXPECT_FALSE(rdp.hashBackgroundTile(0, 0, 0, 1023 << 2, 7 << 2, 2, 0, 0, 0, hash));
    EXPECT_EQ(hash, 7u);
}

TEST_F(RDPLoadTest, PaletteLoadsWithoutEntriesCopyNothing) {
    rdp.setTextureImage(0, 2, 16, 0x9000);
    loadTile0(0, 0, 0, 256);
    rdp.loadTLUT(0, 8, 0, 0, 0);  // lrs before uls
    rdp.loadTLUT(0, 0, 8, 0, 0);  // lrt before ult
    // Both loads are recorded, unlike reversed blocks and tiles. It is the replay that finds no
    // entry to copy, and it leaves no message.
    EXPECT_EQ(data().loadOperations.size(), 2u);
    rdp.tmem.fill(0x5A);
    replayAll();
    EXPECT_EQ(tmemAt(0x800, 8), Bytes(8, 0x5A));
    EXPECT_TRUE(workload().messages.empty());
}

TEST_F(RDPLoadTest, DeveloperModeExplainsMismatchedSizes) {
    userConfig.developerMode = true;
    rdp.setTextureImage(0, 1, 16, 0x9000);
    loadTile0(0, 2, 4, 0);
    rdp.loadTile(0, 0, 0, 4, 4);
    // Messages come from the load call itself, with no replay. This one breaks two rules, an image
    // that is not 16-bit (siz 2) and a tile that is not 4-bit (siz 0), so two messages carry
    // operation index 1.
    rdp.loadTLUT(0, 0, 0, 4, 0);
    ASSERT_EQ(workload().messages.size(), 3u);
    EXPECT_EQ(workload().messages[0].text,
              "Load Operation #0: RDP::loadTile called with texture image siz 1 and tile descriptor #0 with siz 2. "
              "Pixel size mismatch might not work correctly.");
    EXPECT_EQ(workload().messages[1].text,
              "Load Operation #1: RDP::loadTLUT called with incorrect texture image siz 1. Loading TLUTs that "
              "don't use 16-bit formats might not work correctly.");
    EXPECT_EQ(workload().messages[2].text,
              "Load Operation #1: RDP::loadTLUT called with incorrect tile descriptor #0 with siz 2. Loading TLUTs "
              "that don't use 4-bit formats as their tile size might not work correctly.");
    EXPECT_EQ(workload().messages[2].type, WorkloadMessage::LoadOperation);
    EXPECT_EQ(workload().messages[2].index1, 1u);
}

TEST_F(RDPLoadTest, BackgroundTilesHashTheirBytesAndKind) {
    struct Lookup : TextureReplacementLookup {
        bool hasReplacement(uint64_t hash) override { return hash == replaced; }
        uint64_t replaced = 0;
    } lookup;
    rdp.setTextureImage(0, 2, 16, 0x9000);
    rdp.setTile(7, 0, 2, 4, 0, 0, 0, 0, 0, 0, 0, 0);
    uint64_t first = 0;
    uint64_t second = 0;
    EXPECT_FALSE(rdp.hashBackgroundTile(7, 0, 0, 15 << 2, 3 << 2, 2, 0, 1, 0, first));
    // Four rows of 32 bytes end at offset 3 * 32 + 31 = 127, so a hash that stopped short would
    // miss this change.
    guest.write8(0x9000 + 3 * 32 + 31, 1);  // the last byte of the last row
    EXPECT_FALSE(rdp.hashBackgroundTile(7, 0, 0, 15 << 2, 3 << 2, 2, 0, 1, 0, second));
    EXPECT_NE(first, second);
    uint64_t otherKind = 0;
    rdp.hashBackgroundTile(7, 0, 0, 15 << 2, 3 << 2, 2, 0, 2, 0, otherKind);
    EXPECT_NE(otherKind, second);

    lookup.replaced = second;
    external.replacementLookup = &lookup;
    state.attach(external);
    // The lookup is reached through external, so attach has to come before this call. second goes
    // in with its old value, and the match shows that the incoming value does not enter the hash.
    EXPECT_TRUE(rdp.hashBackgroundTile(7, 0, 0, 15 << 2, 3 << 2, 2, 0, 1, 0, second));
    EXPECT_FALSE(rdp.hashBackgroundTile(7, 4, 0, 0, 0, 2, 0, 1, 0, second));  // uls past lrs
}

} // namespace
