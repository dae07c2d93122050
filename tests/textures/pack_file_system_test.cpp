// Packs made from one tree: as a folder, and as zip archives that the zip tool makes
// stored, deflated and with forced ZIP64 records, the pack being the tree's "pack" folder.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ro64/textures/file_system_directory.h"
#include "ro64/textures/file_system_zip.h"
#include "tests/textures/pack_fixtures.h"

using namespace RO64;

namespace {

enum class PackKind { Directory, ZipStored, ZipDeflated, ZipForcedZip64 };

// "pack/" has two neighbours whose names start the same way, so that the base folder is
// matched as a folder and not as a prefix of names. A file name may hold a backslash on
// Linux; a zip stores it as it is, and the zip reader takes it for a separator.
const PackFiles tree = {
    {"pack/ro64.json", R"({"textures": []})"},
    {"pack/tex/a.png", noiseBytes(3000, 1)},
    {"pack/tex/sub/b.dds", patternBytes(70000)},
    {"pack/win\\name.png", noiseBytes(100, 2)},
    {"packs/a.png", noiseBytes(10, 3)},
    {"other/a.png", noiseBytes(10, 4)},
};

std::string normalized(std::string name) {
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

// Makes the archive in the temporary folder from its "tree" folder.
std::filesystem::path zipTree(const TempFolder& temp, const std::string& name, std::vector<std::string> options) {
    const std::filesystem::path archive = temp / name;
    options.insert(options.begin(), "-q");
    options.insert(options.end(), {"-r", archive.string(), "pack", "packs", "other"});
    EXPECT_EQ(runZip(temp / "tree", options), 0);
    return archive;
}

class PackTest : public testing::TestWithParam<PackKind> {
protected:
    void SetUp() override {
        writeTree(temp / "tree", tree);
        for (const auto& [name, bytes] : tree)
            if (name.starts_with("pack/")) {
                const std::string inPack = name.substr(5);
                expected[GetParam() == PackKind::Directory ? inPack : normalized(inPack)] = bytes;
            }
        switch (GetParam()) {
        case PackKind::Directory: pack = std::make_unique<FileSystemDirectory>(temp / "tree" / "pack"); return;
        case PackKind::ZipStored: archive = zipTree(temp, "stored.zip", {"-0"}); break;
        case PackKind::ZipDeflated: archive = zipTree(temp, "deflated.zip", {}); break;
        case PackKind::ZipForcedZip64:
            archive = zipTree(temp, "zip64.zip", {"-fz"});
            ASSERT_NE(read_file(archive).find("PK\x06\x07"), std::string::npos) << "no ZIP64 end locator";
            break;
        }
        pack = FileSystemZip::create(archive, "pack");
        ASSERT_NE(pack, nullptr);
    }

    TempFolder temp;
    std::filesystem::path archive;
    std::unique_ptr<FileSystem> pack;
    PackFiles expected;
};

TEST_P(PackTest, ListsAndLoadsExactlyTheFilesOfThePackFolder) {
    EXPECT_EQ(readWholePack(*pack), expected);
    for (const auto& [name, bytes] : expected) {
        EXPECT_TRUE(pack->exists(name)) << name;
        EXPECT_EQ(pack->getSize(name), bytes.size()) << name;
        EXPECT_EQ(pack->makeCanonical(name), name);
    }
    for (const std::string missing : {"", "tex", "tex/", "a.png", "../packs/a.png", "packs/a.png", "TEX/A.PNG"}) {
        EXPECT_FALSE(pack->exists(missing)) << missing;
        EXPECT_EQ(pack->getSize(missing), 0u) << missing;
        uint8_t buffer[16];
        EXPECT_FALSE(pack->load(missing, buffer, sizeof buffer)) << missing;
    }
}

// A zip entry's size is fixed, so a larger buffer is fine there; a folder's file must
// still have the size that the buffer was made for.
TEST_P(PackTest, LoadNeedsRoomForTheWholeFileAndWritesNoMore) {
    for (const std::string name : {"tex/a.png", "tex/sub/b.dds"}) {
        const std::string& bytes = expected.at(name);
        std::vector<uint8_t> oneShort(bytes.size() - 1);
        EXPECT_FALSE(pack->load(name, oneShort.data(), oneShort.size())) << name;
        std::vector<uint8_t> larger(bytes.size() + 1, 0xEE);
        const bool largerLoads = GetParam() != PackKind::Directory;
        ASSERT_EQ(pack->load(name, larger.data(), larger.size()), largerLoads) << name;
        if (largerLoads) {
            EXPECT_EQ(std::string(larger.begin(), larger.end() - 1), bytes) << name;
        }
        EXPECT_EQ(larger.back(), 0xEE) << name;
    }
}

TEST_P(PackTest, EightThreadsReadEveryFileAtOnce) {
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int round = 0; round < 25; ++round)
                for (const auto& [name, bytes] : expected) {
                    std::vector<uint8_t> loaded;
                    if (!pack->load(name, loaded) || std::string(loaded.begin(), loaded.end()) != bytes) ++wrong;
                }
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(wrong.load(), 0);
}

std::string kindName(const testing::TestParamInfo<PackKind>& info) {
    static const char* const names[] = {"Directory", "ZipStored", "ZipDeflated", "ZipForcedZip64"};
    return names[int(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Kinds, PackTest,
                         testing::Values(PackKind::Directory, PackKind::ZipStored, PackKind::ZipDeflated,
                                         PackKind::ZipForcedZip64),
                         kindName);

TEST(ZipPack, WithoutABaseFolderListsTheWholeArchiveButNoFolders) {
    TempFolder temp;
    writeTree(temp / "tree", tree);
    const std::filesystem::path archive = zipTree(temp, "whole.zip", {});
    PackFiles whole;
    for (const auto& [name, bytes] : tree) whole[normalized(name)] = bytes;
    const std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(readWholePack(*pack), whole);
    // A base folder given with its closing separator names the same folder.
    const std::unique_ptr<FileSystem> slashed = FileSystemZip::create(archive, "pack/");
    ASSERT_NE(slashed, nullptr);
    EXPECT_TRUE(slashed->exists("ro64.json"));
    EXPECT_FALSE(slashed->exists("a.png"));
}

TEST(ZipPack, AnEntryOfAnotherMethodIsNeitherListedNorFound) {
    TempFolder temp;
    writeTree(temp / "tree", {{"bz.png", patternBytes(5000)}, {"plain.png", noiseBytes(50, 5)}});
    const std::string archive = (temp / "mixed.zip").string();
    ASSERT_EQ(runZip(temp / "tree", {"-q", "-Z", "bzip2", archive, "bz.png"}), 0);
    ASSERT_EQ(runZip(temp / "tree", {"-q", "-0", archive, "plain.png"}), 0);
    const std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(readWholePack(*pack), (PackFiles{{"plain.png", noiseBytes(50, 5)}}));
    EXPECT_FALSE(pack->exists("bz.png"));
    EXPECT_EQ(pack->getSize("bz.png"), 0u);
}

TEST(ZipPack, ADamagedLocalHeaderFailsOnlyItsOwnEntry) {
    TempFolder temp;
    writeTree(temp / "tree", {{"first.png", noiseBytes(64, 6)}, {"second.png", noiseBytes(64, 7)}});
    const std::filesystem::path archive = temp / "damaged.zip";
    ASSERT_EQ(runZip(temp / "tree", {"-q", "-0", archive.string(), "first.png", "second.png"}), 0);
    std::string bytes = read_file(archive);
    ASSERT_EQ(bytes.substr(0, 4), "PK\x03\x04"); // the first entry's local header
    bytes[3] = 0x05;
    write_file(archive, bytes);
    const std::unique_ptr<FileSystem> pack = FileSystemZip::create(archive, "");
    ASSERT_NE(pack, nullptr);
    EXPECT_EQ(readWholePack(*pack),
              (PackFiles{{"first.png", "<load failed>"}, {"second.png", noiseBytes(64, 7)}}));
}

} // namespace
