// Texture hashes against a reference that gathers the expected TMEM ranges into one byte
// vector and hashes it at once.
#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

#include <xxhash.h>

#include "ro64/textures/tmem_hash.h"
#include "tests/textures/pack_fixtures.h"

using namespace RO64;

namespace {

using Ranges = std::vector<std::pair<uint32_t, uint32_t>>;

struct Texture {
    LoadTile tile;
    uint16_t width;
    uint16_t height;
    int32_t tlut = 0;
};

// Appends a value with its lowest byte first, in as many bytes as its type has, so the field types
// are part of the hashed layout. A 16-bit height of 4 becomes 04 00, and the 32-bit TLUT mode
// 0x8000 becomes 00 80 00 00.
template <typename T>
void append(std::vector<uint8_t>& bytes, T value) {
    for (size_t i = 0; i < sizeof value; ++i) bytes.push_back(uint8_t(uint64_t(value) >> (8 * i)));
}

// The ranges' bytes (zeros past TMEM's end), then the parameters, hashed in one piece.
uint64_t referenceHash(const std::vector<uint8_t>& tmem, const Ranges& ranges, const Texture& t) {
    std::vector<uint8_t> bytes;
    // Ranges are taken in the order listed, with the end excluded. An empty list leaves only the
    // parameters to hash.
    for (const auto& [begin, end] : ranges)
        for (uint32_t i = begin; i < end; ++i) bytes.push_back(i < tmem.size() ? tmem[i] : 0);
    // The order of these fields is fixed by the hash. The tile's tmem and palette are not
    // appended; they count only through the ranges they select.
    append(bytes, t.width);
    append(bytes, t.height);
    append(bytes, t.tlut);
    append(bytes, t.tile.line);
    append(bytes, t.tile.siz);
    append(bytes, t.tile.fmt);
    return XXH3_64bits(bytes.data(), bytes.size());
}

// Both line and tmem count 8-byte words: a tmem of 10 starts at byte 80, and a line of 9 puts rows
// 72 bytes apart.
LoadTile tile(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    LoadTile t;
    t.fmt = fmt;
    t.siz = siz;
    t.line = line;
    t.tmem = tmem;
    t.palette = palette;
    return t;
}

constexpr uint8_t RGBA = 0, CI = 2;
constexpr int32_t TLUT_RGBA16 = 0x8000;

// Noise makes it very unlikely that a wrong range holds the same bytes as the right one and so
// goes unnoticed.
std::vector<uint8_t> noiseTMEM() {
    const std::string noise = noiseBytes(TMEMBytes, 77);
    return {noise.begin(), noise.end()};
}

// One texture and the byte ranges that each of the listed versions must hash for it. A rule that
// changed between versions takes two cases with the same texture and different ranges.
struct HashCase {
    const char* name;
    Texture texture;
    std::set<uint32_t> versions;
    Ranges ranges;
    std::vector<std::pair<uint32_t, uint8_t>> bytes = {}; // TMEM bytes the case sets
};

TEST(TMEMHash, EachVersionHashesTheRangesItsRulesName) {
    const HashCase cases[] = {
        {"rows as wide as the stride are one span", {tile(RGBA, 2, 8, 10), 32, 4}, {1, 2, 3, 4, 5}, {{80, 336}}},
        {"a wider stride skips the gaps from version 2", {tile(RGBA, 2, 9, 10), 32, 4}, {2, 3, 4, 5},
         {{80, 144}, {152, 216}, {224, 288}, {296, 360}}},
        {"version 1 hashes the gaps too", {tile(RGBA, 2, 9, 10), 32, 4}, {1}, {{80, 360}}},
        {"a row wraps at the end of TMEM", {tile(RGBA, 2, 4, 510), 12, 2}, {2, 3, 4, 5},
         {{4080, 4096}, {0, 8}, {16, 40}}},
        {"a span wraps at the end of TMEM", {tile(RGBA, 2, 4, 510), 12, 2}, {1}, {{4080, 4096}, {0, 40}}},
        {"32-bit RGBA wraps at 2 KiB and hashes the upper half again", {tile(RGBA, 3, 2, 252), 8, 4},
         {1, 2, 3, 4, 5}, {{2016, 2048}, {0, 32}, {4064, 4096}, {2048, 2080}}},
        {"an odd row's partial word from its swapped place", {tile(RGBA, 2, 1, 0), 2, 2}, {4, 5}, {{0, 4}, {12, 16}}},
        {"an odd row's partial word in place before version 4", {tile(RGBA, 2, 1, 0), 2, 2}, {2, 3},
         {{0, 4}, {8, 12}}},
        {"swapped tails of five to seven bytes, after a wrap", {tile(RGBA, 2, 2, 511), 7, 3}, {4, 5},
         {{4088, 4096}, {0, 6}, {8, 16}, {16, 18}, {20, 24}, {24, 38}}},
        {"a TLUT hashes only the entries its texels use", {tile(CI, 1, 1, 0), 8, 2, TLUT_RGBA16}, {5},
         {{0, 16}, {2048 + 3 * 8, 2048 + 4 * 8}, {2048 + 200 * 8, 2048 + 201 * 8}},
         {{0, 3}, {1, 200}, {2, 3}, {3, 3}, {4, 200}, {5, 3}, {6, 3}, {7, 3},
          {8, 3}, {9, 3}, {10, 3}, {11, 3}, {12, 3}, {13, 200}, {14, 3}, {15, 3}}},
        {"a TLUT hashes the whole palette before version 5", {tile(CI, 1, 1, 0), 8, 2, TLUT_RGBA16}, {3, 4},
         {{0, 16}, {2048, 4096}}},
        {"4-bit texels use both halves of each byte, runs hash as one piece",
         {tile(CI, 0, 1, 0, 5), 16, 1, TLUT_RGBA16}, {5},
         {{0, 8}, {2688 + 8, 2688 + 5 * 8}, {2688 + 9 * 8, 2688 + 10 * 8}},
         {{0, 0x21}, {1, 0x43}, {2, 0x12}, {3, 0x34}, {4, 0x21}, {5, 0x91}, {6, 0x11}, {7, 0x22}}},
        {"a 4-bit palette of 128 bytes before version 5", {tile(CI, 0, 1, 0, 5), 16, 1, TLUT_RGBA16}, {4},
         {{0, 8}, {2688, 2688 + 128}}},
        // What reaches past TMEM: a palette number above 15 names bytes beyond it.
        {"a palette past TMEM's end hashes zeros", {tile(CI, 0, 1, 0, 20), 16, 1, TLUT_RGBA16}, {4},
         {{0, 8}, {2048 + 20 * 128, 2048 + 21 * 128}}},
        {"a height of 0 hashes no texels", {tile(RGBA, 2, 8, 10), 32, 0}, {1, 2, 3, 4, 5}, {}},
        {"a height of 0 hashes no palette entries", {tile(CI, 1, 1, 0), 8, 0, TLUT_RGBA16}, {5}, {}},
    };
    for (const HashCase& c : cases) {
        // Filled anew for each case, so the bytes one case sets cannot reach the next. Cases with
        // a TLUT set their texels to known indices, which decide the entries that version 5
        // hashes.
        std::vector<uint8_t> tmem = noiseTMEM();
        for (const auto& [at, value] : c.bytes) tmem[at] = value;
        for (const uint32_t version : c.versions) {
            SCOPED_TRACE(std::string(c.name) + ", version " + std::to_string(version));
            const Texture& t = c.texture;
            EXPECT_EQ(computeTMEMHash(TMEMImage(tmem.data(), TMEMBytes), t.tile, t.width, t.height, t.tlut, version),
                      referenceHash(tmem, c.ranges, t));
        }
    }
}

// Variant 0 stays as the base, and each other one changes a parameter. Changing only fmt leaves
// the 256 bytes from 80 to 336 as they were, so there the difference has to come from the
// parameters hashed after them.
TEST(TMEMHash, EveryParameterChangesTheHashOfTheSameBytes) {
    const std::vector<uint8_t> tmem = noiseTMEM();
    const TMEMImage image(tmem.data(), TMEMBytes);
    const Texture base{tile(RGBA, 2, 8, 10), 32, 4};
    std::vector<Texture> variants(7, base);
    variants[1].width = 31;
    variants[2].height = 3;
    variants[3].tlut = TLUT_RGBA16;
    variants[4].tile.line = 7;
    variants[5].tile.siz = 1; // 64 texels of one byte: the same 64 bytes per row
    variants[5].width = 64;
    variants[6].tile.fmt = 3; // the same bytes as another format
    std::set<uint64_t> hashes;
    for (const Texture& v : variants) hashes.insert(computeTMEMHash(image, v.tile, v.width, v.height, v.tlut, 5));
    // The set drops equal hashes, so its size reaches seven only if no two variants collide.
    EXPECT_EQ(hashes.size(), variants.size());
}

// The index 0x102 is hashed as four bytes, lowest first, and the path follows directly with no
// length and no closing zero.
TEST(TMEMHash, ReplacementKeyIsTheIndexThenThePath) {
    std::vector<uint8_t> bytes = {0x02, 0x01, 0x00, 0x00};
    const std::string path = "tex/a.dds";
    bytes.insert(bytes.end(), path.begin(), path.end());
    EXPECT_EQ(hashReplacementKey(0x102, path), XXH3_64bits(bytes.data(), bytes.size()));
}

} // namespace
