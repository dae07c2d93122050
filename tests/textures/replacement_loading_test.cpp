// Loading texture packs on the software device: preloaded images are in before the load
// returns, the later pack wins (its images and its low-mip placeholders), and the edge cases
// of opening packs and resolving their entries, each pack as a folder and as a zip archive.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <mutex>

#include "ro64/textures/replacement_text.h"
#include "ro64/textures/tmem_hash.h"

#include "tests/textures/param_name.h"
#include "tests/support/resident_memory.h"
#include "tests/textures/replacement_cache_fixture.h"
#include "tests/textures/test_zip_writer.h"

using namespace RO64;
using namespace texture_test;

namespace {

TEST_F(ReplacementCacheTest, APreloadPackIsLoadedWholeWhenTheLoadReturns) {
    // The database names "b" without an extension and the pack holds b.dds, so the preload also
    // has to resolve a name to the file that exists.
    const TestPack pack = makePack(temp.path, "pack",
                                   {{"ro64.json", databaseFile({{"a.png", 0x21}, {"b", 0x22}, {"c.png", 0x23}},
                                                               "preload")},
                                    {"a.png", pngFile(16, 16)},
                                    {"b.dds", bc1File(8, 8)},
                                    {"c.png", pngFile(4, 4)}});
    // Puts the texture in the cache before any pack is loaded, so the load has to connect its
    // image to an existing entry.
    request(0x21, 8, 8);
    // 16 and 4 PNG rows, and 2 rows of BC1 blocks, each at a 256-byte pitch.
    const uint64_t imageBytes = (16 + 4 + 2) * 256;
    for (const PackKind kind : {PackKind::Folder, PackKind::Zip}) {
        SCOPED_TRACE(kindName(kind));
        // The second pass loads the zip into the same cache. The totals must be the same again and
        // not doubled, so a load has to drop what the previous one left.
        ASSERT_TRUE(cache->loadReplacementDirectory({pack.path(kind), ""}));
        {
            // The map is shared with the cache's own threads, so it is read under its mutex. The
            // block ends the lock before use() is called.
            std::lock_guard<std::mutex> lock(cache->textureMapMutex);
            const ReplacementTextureMap& replacements = cache->textureMap.replacementMap;
            EXPECT_EQ(replacements.entries.size(), 3u);
            EXPECT_EQ(replacements.usedBytes, imageBytes);
            EXPECT_EQ(replacements.cachedBytes, imageBytes);
        }
        // The texture cached before the load shows its image at once.
        const TextureUse u = use(0x21);
        EXPECT_TRUE(u.replaced);
        EXPECT_EQ(u.dimensions, float3(16.0f, 16.0f, 1.0f));
        expectConsistentReplacements();
    }
}

// Four stream threads preloading four entries that each state 1 GiB (their zstd data comes
// to 2 MiB): each read fails with one line, and together they never hold much more than before.
TEST_F(ReplacementCacheTest, PreloadsThatStateMoreThanTheirDataTakeOnlyWhatItComesTo) {
    makeCache(4);
    // Noise hardly compresses, so the payload stays close to its 2 MiB.
    const std::string data = compressZstd(noiseBytes(2 << 20, 11));
    std::vector<TestZipEntry> entries;
    std::vector<ImageEntry> images;
    for (uint64_t i = 0; i < 4; ++i) {
        const std::string name = std::to_string(i) + ".png";
        // Method 93 is zstd in a zip archive. The payload goes in as it is while the entry claims
        // 1 GiB, so the stated size and the real data disagree.
        entries.push_back(
            {.name = name, .data = "", .method = 93, .statedUncompressedSize = 1u << 30, .payload = data});
        images.push_back({name, 0x40 + i});
    }
    entries.push_back({.name = "ro64.json", .data = databaseFile(images, "preload")});
    write_file(temp / "stated.zip", makeTestZip(entries));

    // Once, so that what the first load of a cache makes is not counted.
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementDirectory({temp / "stated.zip", ""}));
    testing::internal::GetCapturedStderr();
    // Measures from here, after the first load, so that threads and buffers made by that load
    // belong to the baseline.
    const test_support::ResidentGrowth growth;
    testing::internal::CaptureStderr();
    ASSERT_TRUE(cache->loadReplacementDirectory({temp / "stated.zip", ""}));
    const std::string lines = testing::internal::GetCapturedStderr();
    // The four entries state 4 GiB together but decompress to about 8 MiB. A limit of 64 MiB
    // leaves room for working buffers and still fails if even one stated size were taken at its
    // word.
    EXPECT_LT(growth.peak(), uint64_t(64) << 20);
    // One line for each failed image. The load itself still returns true, because an unreadable
    // image does not fail its pack.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
    std::lock_guard<std::mutex> lock(cache->textureMapMutex);
    EXPECT_TRUE(cache->textureMap.replacementMap.entries.empty());
}

// Every image has a size of its own for each pack, so the dimensions tell which pack it came from:
// 16 or 32 for img.png, and 4 or 8 for the placeholder of shared.png.
TEST_F(ReplacementCacheTest, TheLaterPackWins) {
    const TestPack first = makePack(temp.path, "first",
                                    {{"ro64.json", databaseFile({{"img.png", 0x31}, {"shared.png", 0x32}})},
                                     {"img.png", pngFile(16, 16)},
                                     {"shared.png", pngFile(16, 16)},
                                     {"ro64-low-mip-cache.bin", lowMipCacheFile({{"shared.png", 4, 4}})}});
    const TestPack second = makePack(temp.path, "second",
                                     {{"ro64.json", databaseFile({{"img.png", 0x31}})},
                                      {"img.png", pngFile(32, 32)},
                                      {"ro64-low-mip-cache.bin", lowMipCacheFile({{"shared.png", 8, 8}})}});
    request(0x31, 8, 8);
    request(0x32, 8, 8);
    // Closed before the load, so that the streamed images are held back and the placeholder can be
    // seen. With the gate open the full image might already have taken its place.
    gatedDevice->gate.close();
    ASSERT_TRUE(cache->loadReplacementDirectories({{first.folder, ""}, {second.zip, ""}}));
    gatedDevice->gate.waitForArrivals(2); // both images stream
    // The second pack's placeholder stands in for an image that only the first pack has.
    EXPECT_EQ(use(0x32).dimensions, float3(8.0f, 8.0f, 1.0f));
    // The hash counts as replaced while only its placeholder is shown.
    EXPECT_TRUE(cache->hasReplacement(0x32));
    gatedDevice->gate.open();
    // Waits until the released images are in; the checks after it expect the full sizes.
    settle();
    EXPECT_EQ(use(0x31).dimensions, float3(32.0f, 32.0f, 1.0f)); // the second pack's image
    EXPECT_EQ(use(0x32).dimensions, float3(16.0f, 16.0f, 1.0f));
    expectConsistentReplacements();
}

TEST_F(ReplacementCacheTest, APackOfAnOlderHashVersionReplacesTheTextureItNames) {
    // Rows of 16 bytes, 32 apart: hash version 1 takes the gaps too, version 5 does not.
    std::array<uint8_t, TMEMBytes> tmem;
    for (size_t i = 0; i < tmem.size(); ++i) tmem[i] = uint8_t(i * 5 + 1);
    LoadTile tile;
    // With these values a row is 8 texels of 16 bits, 16 bytes, and the line of 4 counts 8-byte
    // words, which gives the 32 bytes between rows.
    tile.siz = 2;
    tile.line = 4;
    const uint64_t current = computeTMEMHash(tmem, tile, 8, 4, 0, 5);
    const uint64_t older = computeTMEMHash(tmem, tile, 8, 4, 0, 1);
    // If both versions gave the same hash, the pack would match without any conversion and the
    // test would prove nothing.
    ASSERT_NE(current, older);
    // The database states hash version 1 and knows the texture only by its version 1 hash, while
    // the cache below holds it under the version 5 hash.
    const TestPack pack = makePack(
        temp.path, "pack",
        {{"ro64.json", R"({"configuration": {"hashVersion": 1, "defaultOperation": "stall"}, "textures": [
              {"path": "old.png", "hashes": {"ro64": ")" + hashToText(older) + R"("}}]})"},
         {"old.png", pngFile(16, 8)}});
    // The upload carries the TMEM bytes and the tile, which are what a hash of another version is
    // computed from. It is finished before the pack is loaded, so the load meets a texture that is
    // already cached.
    cache->queueTextureUpload(current, 1, tmem.data(), int32_t(tmem.size()), 8, 4, 0, tile, true);
    cache->waitForUploads();
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.folder, ""}));
    const TextureUse u = use(current);
    EXPECT_TRUE(u.replaced);
    EXPECT_EQ(u.dimensions, float3(16.0f, 8.0f, 1.0f));
}

// The edge cases of loading, as a table. Each row's packs are loaded in a fresh cache.
enum class Source { Folder, Zip, Each, Missing, NotAZip };

// One pack of a row. The files are not used for Missing and NotAZip, which leave the path absent
// or write a file that is no archive.
struct RowPack {
    Source source;
    PackFiles files;
};

// One row: the packs to load and the state expected afterwards. The defaults describe a load that
// succeeds with version 5 hashes and no placeholders, so rows that fail have to empty hashVersions
// themselves.
struct LoadCase {
    std::string name;
    std::vector<RowPack> packs;
    bool loads = true;
    std::string message;                        // a line expected on standard error; none when empty
    bool editable = false; // rows of each kind: editable as a folder
    std::map<uint64_t, std::string> matches;    // of the last pack, hash -> image
    std::vector<uint32_t> hashVersions = {5};   // in use
    std::vector<std::string> lowMips = {};      // placeholders loaded
};

const std::string AImage = pngFile(4, 4);
const std::string OneImage = databaseFile({{"a.png", 0x1}});

// The entries go into the JSON as raw text, and the hash version is a string so that rows can
// write numbers that no integer type would hold, such as 1e300.
std::string autoDatabase(const std::string& autoPath, const std::string& entries,
                         const std::string& hashVersion = "5") {
    return R"({"configuration": {"configurationVersion": 3, "autoPath": ")" + autoPath +
           R"(", "hashVersion": )" + hashVersion + R"(}, "textures": [)" + entries + "]}";
}

std::vector<LoadCase> loadCases() {
    const PackFiles onePng = {{"ro64.json", OneImage}, {"a.png", AImage}};
    std::vector<LoadCase> cases = {
        {"OneFolderIsEditable", {{Source::Folder, onePng}}, true, "", true, {{0x1, "a.png"}}},
        {"OneZipIsNotEditable", {{Source::Zip, onePng}}, true, "", false, {{0x1, "a.png"}}},
        {"TwoFoldersAreNotEditable", {{Source::Folder, onePng}, {Source::Folder, onePng}}, true, "", false,
         {{0x1, "a.png"}}},
        {"MissingPathFails", {{Source::Missing, {}}}, false,
         "Failed to identify what type of filesystem the path is.\n", false, {}, {}},
        {"FileThatIsNoZipFails", {{Source::NotAZip, {}}}, false,
         "Failed to load file system as a pack for replacements.\n", false, {}, {}},
        {"InvalidJSONStillLoads",
         {{Source::Each, {{"ro64.json", "{\"textures\": ["},
                          {"ro64-low-mip-cache.bin", lowMipCacheFile({{"a.png", 4, 4}})}}}},
         true, "JSON parsing error: ", false, {}, {}, {"a.png"}},
        {"DDSBeforePNG",
         {{Source::Each, {{"ro64.json", databaseFile({{"tex/a.png", 0x1}})},
                          {"tex/a.png", AImage},
                          {"tex/a.dds", bc1File(4, 4)}}}},
         true, "", false, {{0x1, "tex/a.dds"}}},
        {"LetterCaseCounts",
         {{Source::Each, {{"ro64.json", databaseFile({{"tex/a.png", 0x1}})}, {"tex/A.DDS", bc1File(4, 4)}}}},
         true, "", false, {}},
        {"AutomaticKeyIsTheNameUpToItsFirstDot",
         {{Source::Each, {{"ro64.json", autoDatabase("ro64", R"({"hashes": {"ro64": "0123456789abcdef"}})")},
                          {"sub/0123456789ABCDEF.x.png", AImage}}}},
         true, "", false, {{0x0123456789abcdefull, "sub/0123456789ABCDEF.x.png"}}},
        {"AutomaticKeyTextIsComparedAsWritten",
         {{Source::Each, {{"ro64.json", autoDatabase("ro64", R"({"hashes": {"ro64": "0123456789ABCDEF"}})")},
                          {"sub/0123456789ABCDEF.x.png", AImage}}}},
         true, "", false, {}},
        {"ANameThatOnlyStartsWithADotHasNoKey",
         {{Source::Each, {{"ro64.json", autoDatabase("ro64", R"({"hashes": {"ro64": ""}})")}, {".png", AImage}}}},
         true, "", false, {}},
        {"RiceKeyLiesBetweenTheFirstHashAndTheLastUnderscore",
         {{Source::Each,
           {{"ro64.json", autoDatabase("rice", R"({"hashes": {"ro64": "77", "rice": "1a2b3c4d#0#2"}})")},
            {"GAME#1A2B3C4D#0#2_all.png", AImage}}}},
         true, "", false, {{0x77, "GAME#1A2B3C4D#0#2_all.png"}}},
        {"HashVersion6MatchesNothing",
         {{Source::Each, {{"ro64.json", autoDatabase("ro64", R"({"path": "a.png", "hashes": {"ro64": "1"}})", "6")},
                          {"a.png", AImage},
                          {"ro64-low-mip-cache.bin", lowMipCacheFile({{"a.png", 4, 4}})}}}},
         true, "", false, {}, {}, {"a.png"}},
    };
    // A hash version that is no unsigned 32-bit number is not read as another version: the
    // database is rejected, and the pack keeps only its low-mip images.
    const std::pair<const char*, const char*> outOfRange[] = {
        {"HashVersionPast32Bits", "4294967298"}, {"NegativeHashVersion", "-1"},
        {"HugeHashVersion", "1e300"},           {"FractionalHashVersion", "2.9"}};
    // Each value would become a plausible version if it were converted carelessly: 4294967298 is
    // 2^32 + 2 and would wrap to 2, and 2.9 would be cut to 2. The expected parsing error and the
    // empty list of versions rule that out, while the placeholder of a.png must still be loaded.
    for (const auto& [name, version] : outOfRange) {
        cases.push_back({name,
                         {{Source::Each,
                           {{"ro64.json", autoDatabase("ro64", R"({"path": "a.png", "hashes": {"ro64": "1"}})", version)},
                            {"a.png", AImage},
                            {"ro64-low-mip-cache.bin", lowMipCacheFile({{"a.png", 4, 4}})}}}},
                         true,
                         "JSON parsing error: ",
                         false,
                         {},
                         {},
                         {"a.png"}});
    }
    return cases;
}

// Takes the cache fixture and adds a row as its parameter.
class PackLoading : public ReplacementCacheTest, public testing::WithParamInterface<LoadCase> {};

TEST_P(PackLoading, AsTheRowSays) {
    const LoadCase& row = GetParam();
    // Each stands for one pack tried in both forms, so it is recognised only when it is the row's
    // single pack.
    const bool each = row.packs.size() == 1 && row.packs[0].source == Source::Each;
    for (const PackKind kind : {PackKind::Folder, PackKind::Zip}) {
        // A row that lists its sources itself runs once, since a second pass would load the same
        // packs again.
        if (!each && kind == PackKind::Zip) break;
        SCOPED_TRACE(each ? kindName(kind) : "as listed");
        // A fresh cache for each pass, so that nothing from the folder pass can satisfy the checks
        // of the zip pass.
        makeCache(1);
        std::vector<ReplacementDirectory> directories;
        for (size_t i = 0; i < row.packs.size(); ++i) {
            const RowPack& given = row.packs[i];
            // The kind is part of the name, which keeps the paths of the two passes apart in the
            // shared temporary directory.
            const std::string name = std::string(kindName(kind)) + std::to_string(i);
            const std::filesystem::path path = temp / name;
            if (given.source == Source::Missing) {
                directories.push_back({path, ""});
            } else if (given.source == Source::NotAZip) {
                write_file(path, "not a zip archive");
                directories.push_back({path, ""});
            } else {
                const TestPack pack = makePack(temp.path, name, given.files);
                // makePack has written both forms by now; this only picks which of the two paths
                // is loaded.
                const bool zip = given.source == Source::Zip || (given.source == Source::Each && kind == PackKind::Zip);
                directories.push_back({zip ? pack.zip : pack.folder, ""});
            }
        }

        // Captures only what the load prints. A row without a message demands complete silence, so
        // an unexpected warning fails it too.
        testing::internal::CaptureStderr();
        const bool loaded = cache->loadReplacementDirectories(directories);
        const std::string errors = testing::internal::GetCapturedStderr();
        EXPECT_EQ(loaded, row.loads);
        if (row.message.empty()) {
            EXPECT_EQ(errors, "");
        } else {
            EXPECT_NE(errors.find(row.message), std::string::npos) << errors;
        }

        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        const ReplacementTextureMap& replacements = cache->textureMap.replacementMap;
        // The directories are remembered even when the load fails, while the opened file systems
        // are expected to be empty then.
        EXPECT_EQ(replacements.directories.size(), directories.size());
        // A database can be edited only when a single folder is loaded. Rows with Each derive this
        // from the pass, and their own editable value is not looked at.
        EXPECT_EQ(replacements.databaseEditable, each ? kind == PackKind::Folder : row.editable);
        EXPECT_EQ(replacements.fileSystems.size(), row.loads ? directories.size() : 0u);
        std::map<uint64_t, std::string> matches;
        // The last map belongs to the last pack. Without any maps the result stays empty, which is
        // what the failing rows expect. Copying into an ordered map also makes the comparison
        // independent of the order in which hashes were resolved.
        if (!replacements.resolvedPathMaps.empty())
            for (const auto& [hash, match] : replacements.resolvedPathMaps.back()) matches[hash] = match.relativePath;
        EXPECT_EQ(matches, row.matches);
        EXPECT_EQ(replacements.hashVersions, row.hashVersions);
        std::vector<std::string> lowMips;
        // No row expects more than one placeholder, so the order of this container does not
        // matter. A row with two would need the paths sorted first.
        for (const auto& [path, lowMip] : replacements.lowMipTextures) lowMips.push_back(path);
        EXPECT_EQ(lowMips, row.lowMips);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, PackLoading, testing::ValuesIn(loadCases()), ParamName());

} // namespace
