// The debugger's view of the real texture cache on the software device: cached TMEM bytes,
// which packs can be edited, and the entry of the last loaded pack that has a hash.
#include <gtest/gtest.h>

#include "ro64/tools/debugger/texture_cache_debugger_textures.h"
#include "tests/textures/replacement_cache_fixture.h"

using namespace RO64;
using namespace texture_test;

namespace {

TEST_F(ReplacementCacheTest, DebuggerTexturesOverTheCache) {
    // Both packs give hash 1 a file of their own, so the name that comes back tells which pack
    // answered. Hash 2 is in the second pack alone, which later shows that this pack is gone.
    const TestPack first = makePack(temp.path, "first",
                                    {{"ro64.json", databaseFile({{"a.png", 1}})}, {"a.png", pngFile(8, 8)}});
    const TestPack second =
        makePack(temp.path, "second",
                 {{"ro64.json", databaseFile({{"b.png", 1}, {"c.png", 2}})}, {"b.png", pngFile(8, 8, 1)},
                  {"c.png", pngFile(4, 4, 2)}});
    TextureCacheDebuggerTextures textures(*cache);

    // Two folders, and a zip: the last loaded pack answers first, and nothing is editable.
    const std::vector<std::vector<ReplacementDirectory>> unedited = {{{first.folder, ""}, {second.folder, ""}},
                                                                     {{second.zip, ""}}};
    for (const std::vector<ReplacementDirectory>& directories : unedited) {
        ASSERT_TRUE(cache->loadReplacementDirectories(directories));
        EXPECT_FALSE(textures.packState().singleDirectory);
        EXPECT_TRUE(textures.packState().directory.empty());
        // Asserted rather than expected, because the next line dereferences the optional and an
        // empty one must not get that far.
        ASSERT_TRUE(textures.findReplacement(1).has_value());
        EXPECT_EQ(textures.findReplacement(1)->relativePath, "b.png");
    }

    // Loading one folder takes the place of the earlier set: hash 1 turns back into a.png and hash
    // 2 finds nothing. This is also the state in which the setters below accept edits.
    ASSERT_TRUE(cache->loadReplacementDirectory({first.folder, ""}));
    const DebuggerTextures::PackState pack = textures.packState();
    EXPECT_TRUE(pack.singleDirectory);
    EXPECT_EQ(pack.hashVersion, 5u);
    EXPECT_EQ(pack.directory, first.folder);
    EXPECT_EQ(textures.findReplacement(1)->relativePath, "a.png");
    EXPECT_FALSE(textures.findReplacement(2).has_value());
    EXPECT_TRUE(textures.setReplacementShift(1, ReplacementShift::Half));
    EXPECT_TRUE(textures.setReplacementOperation(1, ReplacementOperation::Stall));
    // The setters' return values alone would not prove a change, so the entry is looked up again.
    EXPECT_EQ(textures.findReplacement(1)->entryShift, ReplacementShift::Half);
    EXPECT_EQ(textures.findReplacement(1)->entryOperation, ReplacementOperation::Stall);

    std::vector<uint8_t> tmem(256);
    // 7 is odd, so i * 7 modulo 256 gives 256 different bytes and any misplaced byte shows.
    for (size_t i = 0; i < tmem.size(); i++) {
        tmem[i] = uint8_t(i * 7);
    }
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> read;
    EXPECT_FALSE(textures.textureTMEM(0x77, 1, read, width, height));
    cache->queueTextureUpload(0x77, 1, tmem.data(), int32_t(tmem.size()), 16, 8, 0, LoadTile{}, false);
    // The upload is only queued by the line above, so the texture must not be asked for before
    // this wait returns.
    cache->waitForUploads();
    ASSERT_TRUE(textures.textureTMEM(0x77, 2, read, width, height));
    EXPECT_EQ(read, tmem);
    EXPECT_EQ(width, 16u);
    EXPECT_EQ(height, 8u);
}

} // namespace
