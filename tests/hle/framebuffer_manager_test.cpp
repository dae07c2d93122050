/*
 * Checks the bookkeeping that links framebuffers in emulated memory to texture loads from them.
 * Records are keyed by start address and age by frame; TMEM regions remember which words were
 * loaded from a framebuffer and which tile copy holds them. A load is turned into a pixel
 * rectangle, its words are entered as regions, and a later tile looks those regions up to find the
 * copy. The last test covers the hashes that reveal writes to RDRAM behind a framebuffer.
 */
#include "ro64/hle/framebuffers/framebuffer_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "ro64/hle/framebuffers/growable_byte_buffer.h"

namespace {

using RO64::Framebuffer;
using RO64::FramebufferManager;
using RO64::TileCopyMatch;
using RO64::TileCopyRegion;
using RO64::TMEMRegion;

// Base address for most records; at 16 bits a 320-pixel row takes 640 bytes.
constexpr uint32_t FB = 0x100000;

// Keeps the order of the region list, newest first. The tests compare that order too, because
// lookups walk the list in it.
std::vector<std::pair<uint32_t, uint32_t>> bounds(const FramebufferManager& manager) {
    std::vector<std::pair<uint32_t, uint32_t>> result;
    for (const TMEMRegion& region : manager.regions) {
        result.emplace_back(region.start, region.end);
    }
    return result;
}

TEST(FramebufferRecords, GetKeepsTheFrameHeightUntilTheWidthOrSizChanges) {
    FramebufferManager manager;
    Framebuffer& framebuffer = manager.get(FB, 2, 320, 240);
    EXPECT_TRUE(framebuffer.widthChanged);
    framebuffer.clearFlags();
    framebuffer.rowsInTarget = 240;

    // The same address gives back the same record. A lower height of 100 does not shrink it, as
    // its 240 rows may already have been drawn.
    EXPECT_EQ(&manager.get(FB, 2, 320, 100), &framebuffer);
    EXPECT_EQ(framebuffer.height, 240u);
    EXPECT_EQ(framebuffer.endAddress, FB + 240 * 640);
    EXPECT_EQ(framebuffer.rowsInTarget, 240u);
    EXPECT_FALSE(framebuffer.widthChanged);

    // A new width changes where each row starts, so the old height and the rows in the target no
    // longer apply. The end is now 100 rows of 1280 bytes.
    manager.get(FB, 2, 640, 100);
    EXPECT_EQ(framebuffer.height, 100u);
    EXPECT_EQ(framebuffer.rowsInTarget, 0u);
    EXPECT_TRUE(framebuffer.widthChanged);
    EXPECT_EQ(framebuffer.endAddress, FB + 100 * 1280);

    manager.resetFrameState();
    manager.get(FB, 3, 640, 50);
    EXPECT_TRUE(framebuffer.sizChanged);
    EXPECT_EQ(framebuffer.height, 50u);
}

TEST(FramebufferRecords, AnEndPastTheAddressSpaceStopsAtItsTop) {
    FramebufferManager manager;
    // 4096 rows of 4096 pixels at 4 bytes are 64 MiB, which would wrap a 32-bit address from this
    // start.
    EXPECT_EQ(manager.get(0xFFFFF000, 3, 4096, 4096).endAddress, 0xFFFFFFFFu);
}

TEST(FramebufferRecords, FindLatestTakesTheHighestStampAmongOverlaps) {
    FramebufferManager manager;
    // Each framebuffer covers 0x25800 bytes. The first two therefore overlap, while the one at
    // 0x80000 stands apart.
    manager.get(FB, 2, 320, 240).modificationStamp = manager.nextStamp();
    manager.get(FB + 0x1000, 2, 320, 240).modificationStamp = manager.nextStamp();
    manager.get(FB + 0x80000, 2, 320, 240).modificationStamp = manager.nextStamp();

    // Only the first record reaches below FB + 0x1000, so it is found despite its lower stamp.
    // Past that address both match and the later stamp decides.
    EXPECT_EQ(manager.findLatest(FB, FB + 0x800)->startAddress, FB);
    EXPECT_EQ(manager.findLatest(FB + 0x1000, FB + 0x2000)->startAddress, FB + 0x1000);
    EXPECT_EQ(manager.findLatest(0, 16), nullptr);

    // The record passed in is the one that wrote the range, so it is not marked, although the
    // range lies inside it.
    manager.markOverwritten(*manager.find(FB), FB, FB + 0x2000);
    EXPECT_FALSE(manager.find(FB)->overwritten);
    EXPECT_TRUE(manager.find(FB + 0x1000)->overwritten);
    EXPECT_FALSE(manager.find(FB + 0x80000)->overwritten);
}

// Drawing a framebuffer (get), showing it (find) and loading from it (findLatest) keep its
// record; one that nothing drew or read for as many frames as eraseIdle is given goes.
TEST(FramebufferRecords, RecordsNeitherDrawnNorReadForSomeFramesAreErased) {
    FramebufferManager manager;
    // The records are 0x100000 apart, more than the 0x25800 bytes each one covers, so the ranged
    // lookup below refreshes just the one it is meant for.
    const uint32_t drawn = FB, shown = FB + 0x100000, loaded = FB + 0x200000, idle = FB + 0x300000;
    for (uint32_t address : {drawn, shown, loaded, idle}) {
        manager.get(address, 2, 320, 240);
    }
    for (int frame = 1; frame <= 5; frame++) {
        manager.nextFrame();
        manager.get(drawn, 2, 320, 240);
        ASSERT_NE(manager.find(shown), nullptr);
        // A range inside the record, here its second row, is enough to keep it.
        ASSERT_NE(manager.findLatest(loaded + 640, loaded + 1280), nullptr);
        manager.eraseIdle(3);
        EXPECT_TRUE(manager.framebuffers.contains(drawn) && manager.framebuffers.contains(shown) &&
                    manager.framebuffers.contains(loaded))
            << frame;
        // The idle record was last drawn before frame 1. It survives frames 1 and 2 and goes at 3,
        // when its age reaches the limit.
        EXPECT_EQ(manager.framebuffers.contains(idle), frame < 3) << frame;
    }
    // Found again, an address starts over with a record of its own.
    EXPECT_EQ(manager.get(idle, 2, 320, 240).rowsInTarget, 0u);
}

TEST(FramebufferRecords, DominantDitherModeTakesTheFirstOfEqualCounts) {
    Framebuffer framebuffer;
    const uint32_t counts[4] = {1, 5, 5, 2};
    framebuffer.addDrawCounts(counts);
    // Modes 1 and 2 both have 5, and the lower index wins.
    EXPECT_EQ(framebuffer.dominantDitherMode(), 1u);
    framebuffer.addDrawCounts(counts);
    // Counts add up across calls: 5 + 5.
    EXPECT_EQ(framebuffer.ditherCounts[2], 10u);
}

// One case of the table below. The functions capture nothing, which lets them be plain function
// pointers.
struct RegionCase {
    const char* name;
    void (*apply)(FramebufferManager&);
    std::vector<std::pair<uint32_t, uint32_t>> expected;  // newest first
};

TEST(TMEMRegions, LoadsAndDiscardsLeaveTheseRegions) {
    // Positions and lengths are in 64-bit TMEM words, and the mask sets where addresses wrap. In
    // the first case 500 + 512 = 1012 passes 512, so the load becomes [500, 512) and [0, 500), the
    // wrapped part being newer. For 32-bit RGBA the same words are entered again 256 higher: [16,
    // 48) also gives [272, 304).
    const RegionCase cases[] = {
        {"4 KiB at word 500 wraps at 512",
         [](FramebufferManager& m) { m.insertTMEMRegions(FB, 500, 512, 511, false, false, nullptr); },
         {{0, 500}, {500, 512}}},
        {"32-bit RGBA adds the upper half",
         [](FramebufferManager& m) { m.insertTMEMRegions(FB, 16, 32, 255, true, false, nullptr); },
         {{272, 304}, {16, 48}}},
        {"a discard inside splits the region, the tail going last",
         [](FramebufferManager& m) {
             m.insertTMEMRegions(FB, 0, 100, 511, false, false, nullptr);
             m.insertTMEMRegions(FB, 200, 10, 511, false, false, nullptr);
             // Discards words 40 to 59. The front part keeps its place in the list while the tail
             // is appended, behind regions that it was not older than before.
             m.discardTMEMRange(40, 20, 511);
         },
         {{200, 210}, {0, 40}, {60, 100}}},
        {"a discard over both ends cuts each",
         [](FramebufferManager& m) {
             m.insertTMEMRegions(FB, 0, 50, 511, false, false, nullptr);
             m.insertTMEMRegions(FB, 50, 50, 511, false, false, nullptr);
             // The range crosses the border between the regions at 50, so the older one loses its
             // end and the newer one its start.
             m.discardTMEMRange(40, 20, 511);
         },
         {{60, 100}, {0, 40}}},
        {"a covering discard removes",
         [](FramebufferManager& m) {
             m.insertTMEMRegions(FB, 10, 10, 511, false, false, nullptr);
             // The range [0, 64) covers [10, 20) completely, so no part is left.
             m.discardTMEMRange(0, 64, 511);
         },
         {}},
        {"a wrapping discard clears both ends of TMEM",
         [](FramebufferManager& m) {
             m.insertTMEMRegions(FB, 0, 512, 511, false, false, nullptr);
             // 500 + 20 = 520 wraps, so both [500, 512) and [0, 8) are cleared.
             m.discardTMEMRange(500, 20, 511);
         },
         {{8, 500}}},
    };
    for (const RegionCase& test : cases) {
        FramebufferManager manager;
        test.apply(manager);
        EXPECT_EQ(bounds(manager), test.expected) << test.name;
    }
}

TEST(TMEMRegions, ACutRegionForgetsItsRectangleButKeepsItsCopyAndOverlap) {
    FramebufferManager manager;
    std::vector<TMEMRegion*> targets;
    // The last argument collects pointers to the new regions, through which the caller fills in
    // the rectangle and the copy.
    manager.insertTMEMRegions(FB, 0, 100, 511, false, true, &targets);
    ASSERT_EQ(targets.size(), 1u);
    targets[0]->region.x1 = 10;
    targets[0]->region.y1 = 10;
    targets[0]->tileCopyId = 9;
    manager.discardTMEMRange(40, 20, 511);
    ASSERT_EQ(manager.regions.size(), 2u);
    for (const TMEMRegion& region : manager.regions) {
        // Once cut, the words no longer match the rectangle they were loaded from, so it is
        // cleared in both parts. The copy id and the overlap mark still hold for what remains.
        EXPECT_TRUE(region.region.isEmpty());
        EXPECT_EQ(region.region.address, 0u);
        EXPECT_EQ(region.tileCopyId, 9u);
        EXPECT_TRUE(region.overlap);
    }
}

// A load range with the rectangle it should give. The default zeros are not compared when no
// rectangle is expected.
struct CopyRegionCase {
    const char* name;
    uint8_t siz;
    uint32_t start, end, width, rows;
    bool found;
    uint32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0, regionWidth = 0;
};

// In the first case the offset is 2 * 640 + 20 bytes: row 2, and 20 / 2 = pixel 10. A start 680
// bytes early moves down two rows, to 1280 - 680 = 600 bytes, or pixel 300 of row 0. With width
// and rows of 0 the range itself sets the rectangle, which works only from the start of a row when
// it spans several. In the last case 3 * 320 + 1 bytes touch a fourth row, so the 10 rows asked
// for are cut to 4.
TEST(TileCopyRegions, LoadRangesGiveTheseRectangles) {
    // A 320 × 240 framebuffer: 640 bytes a row at 16 bits, 1280 at 32, 320 at 8.
    const CopyRegionCase cases[] = {
        {"a tile of 16 × 8 from row 2, pixel 10", 2, FB + 2 * 640 + 20, FB + 10 * 640, 16, 8, true, 10, 2, 26, 10, 16},
        {"a start inside a pixel", 2, FB + 2 * 640 + 21, FB + 10 * 640, 16, 8, false},
        {"4-bit pixels have no byte size", 0, FB, FB + 1000, 16, 8, false},
        {"a start before the framebuffer moves down rows", 2, FB - 680, FB + 640, 16, 1, true, 300, 0, 316, 1, 16},
        {"a start past the end", 2, FB + 240 * 640, FB + 241 * 640, 16, 1, false},
        {"rows from the range, to the row end", 2, FB + 640, FB + 4 * 640, 0, 0, true, 0, 1, 320, 4, 320},
        {"several rows from mid-row", 2, FB + 640 + 2, FB + 4 * 640, 0, 0, false},
        {"the width is cut at the framebuffer's", 3, FB + 1280 - 8, FB + 2 * 1280, 16, 1, true, 318, 0, 320, 1, 16},
        {"the rows are cut where the range ends", 1, FB, FB + 3 * 320 + 1, 16, 10, true, 0, 0, 16, 4, 16},
    };
    for (const CopyRegionCase& test : cases) {
        FramebufferManager manager;
        Framebuffer& framebuffer = manager.get(FB, test.siz, 320, 240);
        // The format is set here because get takes only the address, size and dimensions.
        framebuffer.fmt = 0;
        TileCopyRegion region;
        ASSERT_EQ(manager.makeTileCopyRegion(framebuffer, test.start, test.end, test.width, test.rows, region),
                  test.found)
            << test.name;
        if (test.found) {
            EXPECT_EQ(region.address, FB) << test.name;
            EXPECT_EQ(region.siz, test.siz) << test.name;
            EXPECT_EQ(region.x0, test.x0) << test.name;
            EXPECT_EQ(region.y0, test.y0) << test.name;
            EXPECT_EQ(region.x1, test.x1) << test.name;
            EXPECT_EQ(region.y1, test.y1) << test.name;
            // The width field keeps the row width that was asked for even when x1 is cut: the
            // 32-bit case ends at 320, 2 pixels after x0, yet still reports 16.
            EXPECT_EQ(region.width, test.regionWidth) << test.name;
        }
    }
}

// A framebuffer region of `width` pixels a row held by TMEM words [start, end).
TMEMRegion* holdRegion(FramebufferManager& manager, uint32_t start, uint32_t end, uint8_t siz, uint8_t fmt,
                       uint32_t width, uint64_t id, uint32_t mask = 511) {
    // Enters one region and fills in its rectangle by hand. The range must not wrap, since only
    // the first region entered is given a rectangle and an id. For 32-bit texels the two halves
    // are entered by separate calls with masks 255 and 511.
    std::vector<TMEMRegion*> targets;
    manager.insertTMEMRegions(FB, start, end - start, mask, false, false, &targets);
    TMEMRegion* region = targets.at(0);
    region->region.siz = siz;
    region->region.fmt = fmt;
    region->region.x1 = width;
    region->region.y1 = 4;
    region->region.width = width;
    region->tileCopyId = id;
    return region;
}

// A held region, the tile read over it and the expected match. The last three fields count only
// when a match is expected.
struct MatchCase {
    const char* name;
    uint8_t regionSiz, regionFmt;
    uint32_t regionWidth;
    uint8_t tileSiz, tileFmt;
    uint32_t lineWidth;
    bool found;
    uint32_t width = 0, rowWidth = 0;
    bool reinterpret = false;
};

TEST(TileCopyLookup, TilesOverFramebufferRegionsMatchLikeThis) {
    // Rows must have the same length in bytes. A 16-bit region of 160 pixels has 320 bytes a row,
    // which is 320 texels at 8 bits or 80 at 32 bits; with 150 pixels it has 300, so the 320-texel
    // tile finds nothing. Format decides reinterpretation at equal size: formats 5 and 0 share the
    // same words, whereas reading format 0 as 3 needs a conversion.
    const MatchCase cases[] = {
        {"same size and width", 2, 0, 160, 2, 0, 160, true, 160, 160, false},
        {"an 8-bit tile over a 16-bit region is read at twice the width", 2, 0, 160, 1, 0, 320, true, 320, 320, true},
        {"the same tile over another row width", 2, 0, 150, 1, 0, 320, false},
        {"a 16-bit tile over a 32-bit region", 3, 0, 80, 2, 0, 160, true, 160, 160, true},
        {"a 32-bit tile over a 16-bit region halves the width", 2, 0, 160, 3, 3, 80, true, 80, 80, true},
        {"16-bit colour read as depth is the same words", 2, 5, 160, 2, 0, 160, true, 160, 160, false},
        {"16-bit colour read as IA is reinterpreted", 2, 0, 160, 2, 3, 160, true, 160, 160, true},
        {"an 8-bit region is always reinterpreted", 1, 2, 320, 1, 2, 320, true, 320, 320, true},
        {"same size, other width", 2, 0, 160, 2, 0, 128, false},
    };
    for (const MatchCase& test : cases) {
        FramebufferManager manager;
        holdRegion(manager, 0, 200, test.regionSiz, test.regionFmt, test.regionWidth, 5);
        // The tile's words [10, 100) lie inside the region's [0, 200), so only size, format and
        // row width decide the result.
        const TileCopyMatch match = manager.findTileCopy(10, 100, test.lineWidth, test.tileSiz, test.tileFmt, false, 0);
        // An id of 0 means that no copy was found.
        EXPECT_EQ(match.tileCopyId, test.found ? 5u : 0u) << test.name;
        if (test.found) {
            EXPECT_EQ(match.width, test.width) << test.name;
            EXPECT_EQ(match.rowWidth, test.rowWidth) << test.name;
            EXPECT_EQ(match.height, 4u) << test.name;
            EXPECT_EQ(match.reinterpret, test.reinterpret) << test.name;
            // The match reports the size of the region, not of the tile, so that the caller knows
            // what to convert from.
            EXPECT_EQ(match.siz, test.regionSiz) << test.name;
        }
    }
}

TEST(TileCopyLookup, RGBA32NeedsBothHalvesWithOneCopy) {
    FramebufferManager manager;
    holdRegion(manager, 0, 64, 3, 0, 32, 7, 255);
    // A 32-bit tile at [0, 64) also needs [256, 320), which nothing holds yet.
    EXPECT_EQ(manager.findTileCopy(0, 64, 32, 3, 0, false, 0).tileCopyId, 0u);
    holdRegion(manager, 256, 320, 3, 0, 32, 8, 511);
    // Both halves are held now, but by copies 7 and 8, which cannot be sampled as one texture.
    EXPECT_EQ(manager.findTileCopy(0, 64, 32, 3, 0, false, 0).tileCopyId, 0u);
    holdRegion(manager, 256, 320, 3, 0, 32, 7, 511);
    // The newest region is walked first; the lower half still ends the walk.
    EXPECT_EQ(manager.findTileCopy(0, 64, 32, 3, 0, false, 0).tileCopyId, 7u);
}

TEST(TileCopyLookup, OverlappingLoadsAndPalettesAreReported) {
    FramebufferManager manager;
    // Words [300, 316) are marked as an overlapping load and have no tile copy.
    manager.insertTMEMRegions(FB, 300, 16, 511, false, true, nullptr);
    // No texel region, but the palette of an 8-bit tile sits in [256, 512).
    TileCopyMatch match = manager.findTileCopy(0, 64, 64, 1, 2, true, 0);
    EXPECT_EQ(match.tileCopyId, 0u);
    EXPECT_TRUE(match.fromOverlap);
    // A 4-bit tile's palette 2 is words [288, 304).
    EXPECT_TRUE(manager.findTileCopy(0, 64, 128, 0, 2, true, 2).fromOverlap);
    EXPECT_FALSE(manager.findTileCopy(0, 64, 128, 0, 2, true, 5).fromOverlap);
    // Without a palette only the texel words count, and [0, 64) is far from the load.
    EXPECT_FALSE(manager.findTileCopy(0, 64, 64, 1, 2, false, 0).fromOverlap);
    // An overlapping region met before the texels' region marks the match.
    manager.clearRegionOverlaps();
    holdRegion(manager, 0, 100, 2, 0, 64, 3);
    // Entered after the texels' region, so the walk meets it first. It sets the flag but does not
    // stop the search for copy 3.
    manager.insertTMEMRegions(FB, 90, 4, 511, false, true, nullptr);
    match = manager.findTileCopy(0, 96, 64, 2, 0, false, 0);
    EXPECT_EQ(match.tileCopyId, 3u);
    EXPECT_TRUE(match.fromOverlap);
}

TEST(TileCopyIds, AnUnusedCopyOfTheSameRoundedSizeIsTakenAgain) {
    FramebufferManager manager;
    // Ids start at 1, which leaves 0 free to mean no copy.
    const uint64_t first = manager.nextTileCopyId(40, 20);
    EXPECT_EQ(first, 1u);
    // Reuse compares the rounded texture size, which the test fills in itself: 40 × 20 and 50 × 30
    // both fit 64 × 32.
    manager.tileCopies[first].textureWidth = 64;
    manager.tileCopies[first].textureHeight = 32;
    // Used this frame: a new id.
    EXPECT_EQ(manager.nextTileCopyId(50, 30), 2u);
    // Only a copy not used in the current frame may be handed out again; before this step its
    // contents could still be needed.
    manager.nextFrame();
    EXPECT_EQ(manager.nextTileCopyId(50, 30), first);
    // The reused copy takes the new requested size, while its texture stays at 64 × 32.
    EXPECT_EQ(manager.tileCopies[first].width, 50u);
    // 33 rows do not fit the 32 of the first texture, and that copy is in use again this frame, so
    // a new id is given.
    EXPECT_EQ(manager.nextTileCopyId(64, 33), 3u);
}

TEST(FramebufferRAM, ChangeDetectionSeesAPokeAndSkipsRangesOutsideMemory) {
    std::vector<uint8_t> rdram(0x200000, 0);
    FramebufferManager manager;
    // These references stay in use while more records are added, so adding one must not move the
    // others.
    Framebuffer& inside = manager.get(FB, 2, 320, 240);
    // Records how much of the range has been drawn. This one ends at FB + 0x25800, within the 2
    // MiB of memory.
    inside.bytesDrawn = 320 * 240 * 2;
    // Starts inside memory but runs past its end at 0x200000; the next one starts beyond it. Both
    // must be skipped rather than read.
    Framebuffer& outside = manager.get(0x1FFF00, 2, 320, 240);
    outside.bytesDrawn = 320 * 240 * 2;
    Framebuffer& beyond = manager.get(0x7FFFFF00, 2, 320, 240);
    beyond.bytesDrawn = 640;

    std::vector<Framebuffer*> changed;
    // With no hash stored yet, even untouched memory counts as changed. The last argument stores
    // the new hash.
    manager.checkRAMChanges(rdram, changed, true);
    ASSERT_EQ(changed, std::vector<Framebuffer*>{&inside});
    RO64::GrowableByteBuffer snapshots;
    // Takes a snapshot of the records that the check found, hence one.
    manager.snapshotChanged(snapshots, rdram, 0);
    ASSERT_EQ(snapshots.records().size(), 1u);
    EXPECT_EQ(snapshots.records()[0].address, FB);
    changed.clear();
    manager.checkRAMChanges(rdram, changed, true);
    EXPECT_TRUE(changed.empty());

    rdram[FB + 1000] = 0x5A;
    // Passing false reports the change without storing the hash, so the next check still sees it.
    manager.checkRAMChanges(rdram, changed, false);
    EXPECT_EQ(changed, std::vector<Framebuffer*>{&inside});
    changed.clear();
    manager.checkRAMChanges(rdram, changed, true);
    EXPECT_EQ(changed.size(), 1u);

    // Stored hashes are taken only for records drawn this frame.
    rdram[FB + 1000] = 0;
    manager.resetFrameState();
    // After the reset no record counts as drawn, so the old hash stays and the check below still
    // reports a change.
    manager.storeRAMHashes(rdram);
    changed.clear();
    manager.checkRAMChanges(rdram, changed, false);
    EXPECT_EQ(changed.size(), 1u);
    // Getting the record marks it as drawn in this frame, which lets the next call store its hash.
    manager.get(FB, 2, 320, 240);
    manager.storeRAMHashes(rdram);
    changed.clear();
    manager.checkRAMChanges(rdram, changed, false);
    EXPECT_TRUE(changed.empty());
}

} // namespace
