// Zip packs from the test's own writer: zstd entries, which no tool here writes, and
// archives whose records point outside the file or lie about their data.
#include <gtest/gtest.h>

#include <algorithm>

#include "ro64/textures/file_system_zip.h"
#include "tests/textures/pack_fixtures.h"
#include "tests/support/resident_memory.h"
#include "tests/textures/test_zip_writer.h"

using namespace RO64;

namespace {

// Returns null when create refuses the archive, so a caller checks the pointer before using it.
std::unique_ptr<FileSystem> openArchive(const TempFolder& temp, const std::string& bytes) {
    write_file(temp / "pack.zip", bytes);
    return FileSystemZip::create(temp / "pack.zip", "");
}

TEST(ZipPackEntries, ZstdDeflateAndStoredEntriesLoadAndZipinfoListsThem) {
    TempFolder temp;
    const std::string image = patternBytes(100000);
    // In ZIP, method 93 is zstd, 8 is deflate and 0 is stored. The same 100000 bytes go through
    // both compressors, and a second time through zstd with ZIP64 sizes.
    const std::string archive = makeTestZip({{.name = "z/image.dds", .data = image, .method = 93},
                                             {.name = "d.png", .data = image, .method = 8},
                                             {.name = "s.png", .data = "stored", .method = 0},
                                             {.name = "z64.png", .data = image, .method = 93, .zip64 = true}});
    const std::unique_ptr<FileSystem> pack = openArchive(temp, archive);
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(readWholePack(*pack),
              (PackFiles{{"z/image.dds", image}, {"d.png", image}, {"s.png", "stored"}, {"z64.png", image}}));

    std::string error;
    // An independent program reads the archive because the test's writer and the pack reader could
    // share one misreading of the format. If zipinfo cannot be run, the test fails with the reason
    // in error.
    const auto listing = platform::run_program_for_output("zipinfo", {(temp / "pack.zip").string()}, error);
    ASSERT_TRUE(listing) << error;
    EXPECT_EQ(listing->exit_status, 0) << listing->output;
    for (const char* name : {"z/image.dds", "d.png", "s.png", "z64.png"})
        EXPECT_NE(listing->output.find(name), std::string::npos) << listing->output;
}

struct DamageCase {
    const char* name;
    std::string archive;
    bool opens; // false: create refuses the archive; true: it opens and "x.png" fails to load
};

// count must not exceed the size: the unsigned subtraction would wrap to a huge length and substr
// would return the bytes undamaged.
std::string withoutLast(std::string bytes, size_t count) { return bytes.substr(0, bytes.size() - count); }

// Each case damages a single-entry archive in one respect, so a wrong outcome points at one check.
// Damage the records alone reveal has opens false; damage that shows up only when the data is
// decoded has opens true.
std::vector<DamageCase> damageCases() {
    const std::string data = patternBytes(5000);
    const TestZipEntry stored{.name = "x.png", .data = data, .method = 0};
    const TestZipEntry deflated{.name = "x.png", .data = data, .method = 8};
    const TestZipEntry zstd{.name = "x.png", .data = data, .method = 93};
    const std::string healthy = makeTestZip({stored});
    // The entry is taken by value, so a change made for one case does not carry over into the
    // next.
    const auto entry = [](TestZipEntry e, auto&& change) {
        change(e);
        return makeTestZip({e});
    };
    // A ZIP end record without a comment is 22 bytes, so cutting 22 removes it whole and cutting 5
    // leaves 17. The stated sizes 5100 and 4900 lie on either side of the real 5000. Two 8-byte
    // ZIP64 sizes need 16 bytes, so 12 cannot hold both. At 1032-fold, 0xF0000000 bytes would need
    // about 3.9 million bytes of deflate data.
    return {
        {"end record cut short", withoutLast(healthy, 5), false},
        {"end record missing", withoutLast(healthy, 22), false},
        {"directory past the end", makeTestZip({stored}, {.directoryOffset = 1u << 30}), false},
        {"more entries than the directory holds", makeTestZip({stored}, {.entryCount = 40}), false},
        {"local header past the end", entry(stored, [](auto& e) { e.statedLocalHeaderOffset = 1u << 30; }), false},
        {"compressed size past the end", entry(stored, [](auto& e) { e.statedCompressedSize = 0xFFFFFFF0; }), false},
        {"ZIP64 sizes past the end",
         entry(deflated, [](auto& e) { e.zip64 = true; e.statedCompressedSize = uint64_t(1) << 62; }), false},
        {"ZIP64 field too short", entry(stored, [](auto& e) { e.zip64 = true; e.zip64ExtraBytes = 12; }), false},
        {"stored sizes disagree", entry(stored, [](auto& e) { e.statedUncompressedSize = 5001; }), false},
        {"more than deflate can expand to",
         entry(deflated, [](auto& e) { e.statedUncompressedSize = 0xF0000000; }), false},
        {"deflate shorter than stated", entry(deflated, [](auto& e) { e.statedUncompressedSize = 5100; }), true},
        {"deflate longer than stated", entry(deflated, [](auto& e) { e.statedUncompressedSize = 4900; }), true},
        {"deflate data cut", entry(deflated, [&](auto& e) { e.payload = deflateRaw(data).substr(0, 40); }), true},
        {"zstd shorter than stated", entry(zstd, [](auto& e) { e.statedUncompressedSize = 5100; }), true},
        {"zstd longer than stated", entry(zstd, [](auto& e) { e.statedUncompressedSize = 4900; }), true},
        {"zstd garbage", entry(zstd, [](auto& e) { e.payload = noiseBytes(300, 9); }), true},
    };
}

TEST(ZipPackDamage, NoValueOfADamagedArchiveLeadsOutsideIt) {
    for (const DamageCase& damage : damageCases()) {
        SCOPED_TRACE(damage.name);
        TempFolder temp;
        const std::unique_ptr<FileSystem> pack = openArchive(temp, damage.archive);
        // This compares both ways: an archive that should be refused but opens fails here too. A
        // failed ASSERT leaves the whole test, so the cases after it do not run.
        ASSERT_EQ(pack != nullptr, damage.opens);
        if (!pack) continue;
        ASSERT_TRUE(pack->exists("x.png"));
        // The buffer is 64 bytes larger than the stated size, so a failed load cannot be blamed on
        // a buffer smaller than the entry claims.
        std::vector<uint8_t> bytes(pack->getSize("x.png") + 64);
        EXPECT_FALSE(pack->load("x.png", bytes.data(), bytes.size()));
    }
}

// An entry that states more bytes than its data comes to is read only as far as the data
// goes, and one that states more than any pack file can be is not read at all: either fails
// with one line, and the process never holds much more than before. 4 GiB of noise would pass
// the directory's check (zstd expands up to 32768-fold, deflate 1032-fold).
TEST(ZipPackDamage, AnEntryTakesOnlyTheMemoryItsDataComesTo) {
    // Noise hardly compresses, so both payloads made from it stay near 2 MiB. Stating 1 GiB is
    // then about a 512-fold expansion, within the limits of both methods, and only decoding can
    // expose it.
    const std::string noise = noiseBytes(2 << 20, 7);
    const struct Case {
        const char* name;
        uint16_t method;
        std::string payload;
        // The uncompressed size written into the archive's records, whatever the payload really
        // holds.
        uint64_t stated;
        const char* line;
    } cases[] = {
        {"zstd noise stating 4 GiB", 93, noiseBytes(128 << 10, 3), 0xFFFFFFFEu, "more than a pack's file can be"},
        {"deflate noise stating 4 GiB", 8, noiseBytes(4400 << 10, 5), 0xFFFFFFFEu, "more than a pack's file can be"},
        {"zstd of 2 MiB stating 1 GiB", 93, compressZstd(noise), 1u << 30, "does not come to"},
        {"deflate of 2 MiB stating 1 GiB", 8, deflateRaw(noise), 1u << 30, "does not come to"},
    };
    // 64 MiB leaves ample room for 2 MiB of real data yet lies far below the 1 GiB that allocating
    // by the stated size would take.
    constexpr uint64_t Allowance = 64 << 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempFolder temp;
        const std::unique_ptr<FileSystem> pack = openArchive(
            temp, makeTestZip({{.name = "x.png",
                                .data = "",
                                .method = c.method,
                                .zip64 = true,
                                .statedUncompressedSize = c.stated,
                                .payload = c.payload}}));
        ASSERT_NE(pack, nullptr);
        // If the stated size did not come through unchanged, the load below would be testing some
        // other number.
        ASSERT_EQ(pack->getSize("x.png"), c.stated);
        std::vector<uint8_t> bytes;
        // Constructed after the archive is open, so the growth measured is that of the load and
        // not of building or opening the pack.
        const test_support::ResidentGrowth growth;
        // GoogleTest allows one stderr capture at a time, so it is ended right after the load,
        // before the next case starts another.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(pack->load("x.png", bytes));
        const std::string lines = testing::internal::GetCapturedStderr();
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_LT(growth.peak(), Allowance);
        // Capacity is checked instead of size because a cleared vector still holds on to its
        // allocation.
        EXPECT_EQ(bytes.capacity(), 0u) << "nothing is kept of a failed read";
    }
}

TEST(ZipPackDamage, ALocalHeaderWhoseNamesRunPastTheEndFailsToLoad) {
    TempFolder temp;
    std::string archive = makeTestZip({{.name = "x.png", .data = "abc"}});
    archive[26] = char(0xFF); // local file-name length: 0xFF.. bytes
    // The first local header starts at offset 0, so bytes 26 and 27 are its little-endian name
    // length, now 65535 and far past the end of this small archive. The directory has its own copy
    // of the name, so the pack still opens and the damage shows only on load.
    archive[27] = char(0xFF);
    const std::unique_ptr<FileSystem> pack = openArchive(temp, archive);
    ASSERT_NE(pack, nullptr);
    uint8_t bytes[3];
    EXPECT_FALSE(pack->load("x.png", bytes, sizeof bytes));
}

TEST(ZipPackDamage, AFileThatCannotBeMappedNamesTheFailedCall) {
    TempFolder temp;
    testing::internal::CaptureStderr();
    // The three paths fail at different calls: a missing file fails in open with errno 2, while an
    // empty file and a folder can be opened and fail in mmap. The errno of the mmap failures is
    // left unchecked.
    EXPECT_EQ(FileSystemZip::create(temp / "missing.zip", ""), nullptr);
    write_file(temp / "empty.zip", "");
    EXPECT_EQ(FileSystemZip::create(temp / "empty.zip", ""), nullptr);
    EXPECT_EQ(FileSystemZip::create(temp.path, ""), nullptr);
    const std::string messages = testing::internal::GetCapturedStderr();
    EXPECT_NE(messages.find("open for " + (temp / "missing.zip").string() + " failed with errno 2"), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("mmap for " + (temp / "empty.zip").string() + " failed with errno"), std::string::npos)
        << messages;
    EXPECT_NE(messages.find("mmap for " + temp.path.string() + " failed with errno"), std::string::npos) << messages;
}

} // namespace
