// The race check: what a display list reads, hashed before and after processing.
#include <gtest/gtest.h>

#include <vector>

#include "integration/src/context/context_log_lines.h"
#include "integration/src/display_lists/display_list_ranges.h"
#include "tests/integration/display_list_fixture.h"
#include "tests/support/test_rdram.h"

namespace {

// Checks which memory ranges are recorded for a display list and how later changes to them are
// found. Recording walks the list and stores an address, size, kind and hash for each range;
// checking hashes the same ranges again and reports those that differ. The tests therefore record
// first, then write to guest memory, then check. The sizes in the expected tables come from the
// command words in write_frame, so the two must be changed together.
struct Expected {
    uint32_t address;
    uint32_t size;
    RangeKind kind;
};

void expect_ranges(const std::vector<DisplayListRange>& ranges, const std::vector<Expected>& expected) {
    // A fatal assertion, since a different count would make the loop index past the end of the
    // shorter vector. It leaves only this helper; the calling test goes on.
    ASSERT_EQ(ranges.size(), expected.size());
    for (size_t i = 0; i < ranges.size(); i++) {
        EXPECT_EQ(ranges[i].address, expected[i].address) << "range " << i;
        EXPECT_EQ(ranges[i].size, expected[i].size) << "range " << i;
        EXPECT_EQ(ranges[i].kind, expected[i].kind) << "range " << i;
    }
}

// A list reading a matrix, four vertices, a viewport and a 32 x 32 16-bit texture three ways.
void write_frame(test_support::TestRdram& rdram) {
    // The block load reads 0x3FF + 1 = 1024 texels of two bytes, 2048 bytes. The palette load
    // reads 16 entries, 32 bytes. The first tile load covers texels 0 to 7 of rows 0 to 3 in an
    // image with 64-byte rows: three full rows plus 16 bytes, 208 in all.
    write_display_list(rdram, 0x100000,
               {{0x01030040, 0x00200000},
                {0x04300040, 0x00220000},
                {0x03800000, 0x00210000},
                {0xFD10001F, 0x00230000},
                {0xF3000000, 0x073FF100},
                {0xF0000000, 0x0703C000},
                {0xF4000000, 0x0701C00C},
                {0xF4020000, 0x07000000},   // lrs below uls: reads nothing
                {0xB8000000, 0}});
}

TEST(DisplayListRanges, RecordsWhatEachCommandReads) {
    test_support::TestRdram rdram;
    write_frame(rdram);
    std::vector<DisplayListRange> ranges{{1, 2, RangeKind::Other, 3}};   // replaced, not added to
    record_display_list_ranges(rdram.base(), 0x80100000, ranges);
    using K = RangeKind;
    // The order is part of the check: a command comes before the data it reads, and neighbouring
    // commands merge until a data range comes between them. The last entry joins the tile load
    // that reads nothing with the G_ENDDL.
    expect_ranges(ranges, {{0x100000, 8, K::Commands},
                           {0x200000, 64, K::Matrices},
                           {0x100008, 8, K::Commands},
                           {0x220000, 64, K::Vertices},
                           {0x100010, 8, K::Commands},
                           {0x210000, 16, K::Other},
                           {0x100018, 16, K::Commands},   // the image command and the block load
                           {0x230000, 2048, K::Textures},
                           {0x100028, 8, K::Commands},
                           {0x230000, 32, K::Textures},
                           {0x100030, 8, K::Commands},
                           {0x230000, 16 + 3 * 64, K::Textures},
                           {0x100038, 16, K::Commands}});
    for (const DisplayListRange& range : ranges)
        EXPECT_EQ(range.hash, hash_display_list_range(rdram.base(), range.address, range.size));
}

TEST(DisplayListRanges, StopAtTheEndOfTheGamesMemory) {
    test_support::TestRdram rdram;
    // Fills 16 bytes on each side of the 8 MiB limit with differing words, so reading past the
    // limit would change the hash.
    for (uint32_t at = 0x7FFFF0; at < 0x800010; at += 4) rdram.write32(at, at * 2654435761u);
    // Repeats the hash by hand: one XOR and one multiplication for each 32-bit word, in address
    // order.
    uint64_t words = 0x14650FB0739D0383ull;
    for (uint32_t at = 0x7FFFF0; at < 0x800000; at += 4) words = (words ^ rdram.read32(at)) * 0x100000001B3ull;

    EXPECT_EQ(hash_display_list_range(rdram.base(), 0x7FFFF0, 16), words);
    // 64 bytes are asked for but only 16 lie below the limit, so the result equals the 16-byte
    // hash.
    EXPECT_EQ(hash_display_list_range(rdram.base(), 0x7FFFF0, 64), words);
    rdram.write32(0x800000, 1);
    EXPECT_EQ(hash_display_list_range(rdram.base(), 0x7FFFF0, 64), words);
    // A range that starts or ends inside a word is widened to whole words, so one byte at 7FFFF2
    // hashes like the four from 7FFFF0.
    EXPECT_EQ(hash_display_list_range(rdram.base(), 0x7FFFF2, 1), hash_display_list_range(rdram.base(), 0x7FFFF0, 4));

    write_display_list(rdram, 0x100000, {{0x01030040, 0x007FFFF0}, {0xB8000000, 0}});
    std::vector<DisplayListRange> ranges;
    record_display_list_ranges(rdram.base(), 0x100000, ranges);
    ASSERT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[1].size, 16u);   // the matrix is cut at 8 MiB
}

TEST(DisplayListRaces, ReportOnlyTheRangesThatChanged) {
    test_support::TestRdram rdram;
    write_frame(rdram);
    std::vector<DisplayListRange> ranges;
    record_display_list_ranges(rdram.base(), 0x100000, ranges);

    DisplayListRaceResult unchanged = check_display_list_races(rdram.base(), ranges);
    EXPECT_FALSE(unchanged.anyChanged());
    EXPECT_EQ(unchanged.changedBytes, 0u);
    for (uint32_t count : unchanged.changedByKind) EXPECT_EQ(count, 0u);

    rdram.write32(0x220000 + 20, 0x12345678);    // a vertex
    // Offset 1000 lies beyond the 32 bytes of the palette load and the 208 of the tile load,
    // though all three start at the same address.
    rdram.write32(0x230000 + 1000, 0x12345678);  // inside the block load only
    const DisplayListRaceResult changed = check_display_list_races(rdram.base(), ranges);
    EXPECT_EQ(changed.changedByKind, (std::array<uint32_t, kRangeKindCount>{0, 0, 1, 1, 0}));
    // A changed range counts with its full size, although only four bytes were written in each.
    EXPECT_EQ(changed.changedBytes, 64u + 2048u);
    ASSERT_EQ(changed.firstChanged.size(), 2u);
    EXPECT_EQ(changed.firstChanged[0].kind, RangeKind::Vertices);
    EXPECT_EQ(race_line(7, 1, changed, ranges.size()),
              "DLRACE dl=7 lists=1 changed cmd=0 mtx=0 vtx=1 tex=1 other=0 bytes=2112 ranges=13 at v@220000+64 "
              "t@230000+2048\n");

    // Every range changed: the line names the first four.
    for (const DisplayListRange& range : ranges) rdram.write32(range.address, ~rdram.read32(range.address));
    // The three texture ranges share their first word, so the loop above inverted it three times,
    // which still leaves it changed; an even number would have restored it. The list's own
    // commands were overwritten too, which does no harm because the check uses the recorded ranges
    // and does not read the list again.
    const DisplayListRaceResult all = check_display_list_races(rdram.base(), ranges);
    // Only the list of examples stops at four. The counts and the 2504 bytes cover all 13 ranges.
    EXPECT_EQ(all.firstChanged.size(), 4u);
    EXPECT_EQ(race_line(9, 2, all, ranges.size()),
              "DLRACE dl=9 lists=2 changed cmd=7 mtx=1 vtx=1 tex=3 other=1 bytes=2504 ranges=13 at c@100000+8 "
              "m@200000+64 c@100008+8 v@220000+64\n");
}

TEST(DisplayListRaces, RaceLinesForTheFirstTwentyListsThenEveryHundredth) {
    // 20 and 21 mark the end of the first run, and 99 and 101 the two sides of a hundredth.
    for (uint32_t lists : {1u, 20u, 100u, 300u}) EXPECT_TRUE(race_line_due(lists)) << lists;
    for (uint32_t lists : {21u, 99u, 101u}) EXPECT_FALSE(race_line_due(lists)) << lists;
}

} // namespace
