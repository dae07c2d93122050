// Editing a loaded folder pack on the software device: replacing a texture by a file of the
// folder, the setters, dropping unused entries and three saves with their files; a zip pack
// or two folders refuse every edit.
#include <gtest/gtest.h>

#include <mutex>

#include "tests/textures/replacement_cache_fixture.h"

using namespace RO64;
using namespace texture_test;

namespace {

const char* const OriginalDatabase = R"({"configuration": {"configurationVersion": 2, "hashVersion": 5},
 "textures": [
  {"path": "present.png", "hashes": {"ro64": "0000000000000001"}},
  {"path": "gone.png", "hashes": {"ro64": "0000000000000002"}},
  {"hashes": {"ro64": "00000000000000aa"}}],
 "operationFilters": [{"wildcard": "sub/*.PNG", "operation": "stall"}],
 "futureKey": true}
)";

// A saved database up to its entries: the layout version 3 and the default shift given.
std::string savedHead(const char* defaultShift) {
    return std::string(R"({
    "configuration": {
        "autoPath": "ro64",
        "configurationVersion": 3,
        "defaultOperation": "stream",
        "defaultShift": ")") +
           defaultShift + R"(",
        "hashVersion": 5
    },
    "extraFiles": [],
    "operationFilters": [
        {
            "operation": "stall",
            "wildcard": "sub/*.PNG"
        }
    ],
    "shiftFilters": [],
    "textures": [
)";
}

// Entries of the saves: the changed operation, the entry of 0x5 with an empty rice text and
// no operation, and the two entries that removeUnusedEntries judges.
const char* const Present = R"(        {
            "hashes": {
                "rice": "",
                "ro64": "0000000000000001"
            },
            "operation": "preload",
            "path": "present.png"
        },
)";
const char* const Gone = R"(        {
            "hashes": {
                "rice": "",
                "ro64": "0000000000000002"
            },
            "path": "gone.png"
        },
)";
const char* const Unfound = R"(        {
            "hashes": {
                "rice": "",
                "ro64": "00000000000000aa"
            },
            "path": ""
        },
)";
const char* const Replaced = R"(        {
            "hashes": {
                "rice": "",
                "ro64": "0000000000000005"
            },
            "path": "sub/img",
            "shift": "half"
        }
    ]
}
)";

// The second save keeps "none", the default shift that version 2 implies; by the third, the
// default shift changed and the entry without a path that found no file is gone, while the
// one whose file is missing stays.
const std::string SecondSave = savedHead("none") + Present + Gone + Unfound + Replaced;
const std::string ThirdSave = savedHead("half") + Present + Gone + Replaced;

PackFiles editablePack() {
    return {{"ro64.json", OriginalDatabase}, {"present.png", pngFile(16, 16)}, {"sub/img.PNG", pngFile(32, 32)}};
}

TEST_F(ReplacementCacheTest, EditsAndThreeSaves) {
    const TestPack pack = makePack(temp.path, "pack", editablePack());
    write_file(temp / "outside.png", pngFile(8, 8));
    ASSERT_TRUE(cache->loadReplacementDirectory({pack.folder, ""}));
    request(0x5, 16, 16);

    // A path written with '\' names the file sub/img.PNG; the entry keeps no extension, and
    // the filter for "sub/*.PNG" does not apply, since the match was resolved against it.
    ASSERT_TRUE(cache->replaceTexture(0x5, "sub\\img.PNG", ReplacementShift::Half));
    cache->waitForReplacements();
    EXPECT_EQ(use(0x5).dimensions, float3(32.0f, 32.0f, 1.0f));
    {
        std::lock_guard<std::mutex> lock(cache->textureMapMutex);
        const ReplacementTextureMap& replacements = cache->textureMap.replacementMap;
        const ReplacementEntry entry = replacements.database.getReplacement(0x5);
        EXPECT_EQ(entry.path, "sub/img");
        EXPECT_EQ(entry.operation, ReplacementOperation::Auto);
        const ReplacementMatch& match = replacements.resolvedPathMaps[0].at(0x5);
        EXPECT_EQ(match.relativePath, "sub/img.PNG");
        EXPECT_EQ(match.operation, ReplacementOperation::Stream);
        EXPECT_EQ(match.shift, ReplacementShift::Half);
    }
    // Only files of the folder: none outside it, missing, or no image.
    for (const char* path : {"../outside.png", "sub/../../outside.png", "/etc/hostname", "missing.png", "ro64.json"})
        EXPECT_FALSE(cache->replaceTexture(0x6, path, ReplacementShift::None)) << path;
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_NE(read_file(pack.folder / "ro64.json").find(R"("path": "sub/img")"), std::string::npos);
    EXPECT_EQ(read_file(pack.folder / "ro64.json.old"), OriginalDatabase);

    EXPECT_TRUE(cache->setReplacementOperation(0x1, ReplacementOperation::Preload));
    EXPECT_FALSE(cache->setReplacementOperation(0x99, ReplacementOperation::Stall)); // no entry
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_TRUE(cache->setDefaultShift(ReplacementShift::Half));
    EXPECT_TRUE(cache->removeUnusedEntries());
    ASSERT_TRUE(cache->saveReplacementDatabase());
    EXPECT_EQ(read_file(pack.folder / "ro64.json"), ThirdSave);
    EXPECT_EQ(read_file(pack.folder / "ro64.json.old"), SecondSave);
    EXPECT_FALSE(std::filesystem::exists(pack.folder / "ro64.json.new"));
    expectConsistentReplacements();
}

TEST_F(ReplacementCacheTest, OnlyASingleFolderCanBeEdited) {
    const TestPack pack = makePack(temp.path, "pack", editablePack());
    const std::vector<std::vector<ReplacementDirectory>> loads = {{{pack.zip, ""}},
                                                                  {{pack.folder, ""}, {pack.folder, ""}}};
    for (const std::vector<ReplacementDirectory>& directories : loads) {
        ASSERT_TRUE(cache->loadReplacementDirectories(directories));
        EXPECT_FALSE(cache->replaceTexture(0x5, "sub/img.PNG", ReplacementShift::Half));
        EXPECT_FALSE(cache->setReplacementOperation(0x1, ReplacementOperation::Preload));
        EXPECT_FALSE(cache->setReplacementShift(0x1, ReplacementShift::Half));
        EXPECT_FALSE(cache->setDefaultOperation(ReplacementOperation::Stall));
        EXPECT_FALSE(cache->setDefaultShift(ReplacementShift::Half));
        EXPECT_FALSE(cache->removeUnusedEntries());
        EXPECT_FALSE(cache->saveReplacementDatabase());
    }
    EXPECT_EQ(read_file(pack.folder / "ro64.json"), OriginalDatabase);
    EXPECT_FALSE(std::filesystem::exists(pack.folder / "ro64.json.old"));
}

} // namespace
