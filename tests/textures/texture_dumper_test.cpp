// Texture dumps: the files of a tile and of a TMEM region, written once per hash; the guest
// memory range of a tile load; the palette files and the TLUT texts; ranges that reach past
// guest memory.
#include "ro64/textures/texture_dumper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include <nlohmann/json.hpp>

#include "ro64/textures/png_image.h"
#include "ro64/textures/tmem_texel_decode.h"
#include "tests/frontend/temp_folder.h"

using namespace RO64;
namespace fs = std::filesystem;

namespace {

class TextureDumps : public testing::Test {
protected:
    void SetUp() override {
        for (size_t i = 0; i < rdram.size(); ++i) rdram[i] = uint8_t(i * 13 + (i >> 9));
        for (size_t i = 0; i < tmem.size(); ++i) tmem[i] = uint8_t(i * 7 + 3);
        dumper.setDirectory(temp.path);
    }

    std::string file(uint64_t hash, const std::string& extension) const {
        char name[32];
        std::snprintf(name, sizeof name, "%016llx.v5", static_cast<unsigned long long>(hash));
        return read_file(temp / (name + extension));
    }
    std::string guest(size_t start, size_t length) const {
        return std::string(reinterpret_cast<const char*>(rdram.data()) + start, length);
    }
    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(temp.path)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

    // A 16-bit image 64 texels wide, its rows 0 to 31 loaded by a tile load from column 2.
    static LoadOperation tileLoad(uint32_t address) {
        LoadOperation load;
        load.type = LoadOperation::Type::Tile;
        load.texture = {address, 0, 2, 64};
        load.tile.siz = 2;
        load.tile.uls = 2 << 2;
        load.tile.lrs = 33 << 2;
        load.tile.ult = 0;
        load.tile.lrt = 31 << 2;
        return load;
    }

    std::vector<uint8_t> rdram = std::vector<uint8_t>(0x10000);
    std::array<uint8_t, TMEMBytes> tmem{};
    std::array<LoadOperation, 512> loads{};
    TempFolder temp;
    TextureDumper dumper{rdram, tmem, loads};
};

TEST_F(TextureDumps, ATileIsDumpedOnceWithItsLoadsGuestMemory) {
    loads[0] = tileLoad(0x1000);
    LoadTile tile;
    tile.siz = 2;
    tile.line = 16;
    dumper.dumpTexture(0x1, tile, 32, 32, 0, true);

    EXPECT_EQ(files(), (std::vector<std::string>{"0000000000000001.v5.png", "0000000000000001.v5.rice.json",
                                                 "0000000000000001.v5.rice.rdram", "0000000000000001.v5.tile.json",
                                                 "0000000000000001.v5.tmem"}));
    EXPECT_EQ(file(0x1, ".tmem"), std::string(tmem.begin(), tmem.end()));
    // 32 rows of 128 bytes, from the image's start plus the 4 bytes of two 16-bit texels.
    EXPECT_EQ(file(0x1, ".rice.rdram"), guest(0x1004, 32 * 128));
    const nlohmann::json load = nlohmann::json::parse(file(0x1, ".rice.json"));
    EXPECT_EQ(load["type"], "Tile");
    EXPECT_EQ(load["texture"], nlohmann::json({{"address", 0x1000}, {"fmt", 0}, {"siz", 2}, {"width", 64}}));
    EXPECT_EQ(load["tile"]["lrt"], 124);
    const nlohmann::json described = nlohmann::json::parse(file(0x1, ".tile.json"));
    EXPECT_EQ(described["tlut"], "None");
    EXPECT_EQ(described["width"], 32);
    EXPECT_EQ(described["tile"]["line"], 16);
    EXPECT_EQ(file(0x1, ".tile.json").back(), '\n');

    const std::string png = file(0x1, ".png");
    const std::optional<RGBA8Image> picture = decodePNG({reinterpret_cast<const uint8_t*>(png.data()), png.size()});
    ASSERT_TRUE(picture.has_value());
    std::vector<uint32_t> expected;
    decodeTMEMToRGBA32(tmem, tile, 32, 32, 0, expected);
    EXPECT_EQ(std::memcmp(picture->pixels.get(), expected.data(), expected.size() * 4), 0);

    // Once per hash, whatever the folder.
    for (const auto& entry : fs::directory_iterator(temp.path)) fs::remove(entry.path());
    dumper.dumpTexture(0x1, tile, 32, 32, 0, true);
    TempFolder other;
    dumper.setDirectory(other.path);
    dumper.dumpTexture(0x1, tile, 32, 32, 0, true);
    EXPECT_TRUE(files().empty());
    EXPECT_TRUE(fs::is_empty(other.path));
    // Until the dumper forgets what it wrote, as for a new dump folder.
    dumper.forgetDumped();
    dumper.dumpTexture(0x1, tile, 32, 32, 0, true);
    EXPECT_FALSE(fs::is_empty(other.path));
}

TEST_F(TextureDumps, ARegionHasNoPicture) {
    dumper.dumpTexture(0x2, LoadTile{}, 16, 16, 0, false);
    EXPECT_FALSE(file(0x2, ".tmem").empty());
    EXPECT_FALSE(file(0x2, ".tile.json").empty());
    EXPECT_FALSE(fs::exists(temp / "0000000000000002.v5.png"));
}

struct TLUTCase {
    int32_t tlut;
    const char* text;
    bool paletteFiles;
};

TEST_F(TextureDumps, PaletteFilesAndTLUTTexts) {
    // The palette of a 4-bit texture with palette 3 was loaded by a TLUT load of 16 entries.
    LoadOperation palette;
    palette.type = LoadOperation::Type::TLUT;
    palette.texture = {0x2000, 0, 2, 16};
    palette.tile.lrs = 15 << 2;
    loads[256 + 16 * 3] = palette;
    LoadTile tile;
    tile.siz = 0;
    tile.palette = 3;
    const TLUTCase cases[] = {{0x8000, "RGBA16", true}, {0xC000, "IA16", true}, {0, "None", false}};
    uint64_t hash = 0x10;
    for (const TLUTCase& c : cases) {
        SCOPED_TRACE(c.text);
        dumper.dumpTexture(++hash, tile, 8, 8, c.tlut, true);
        EXPECT_EQ(nlohmann::json::parse(file(hash, ".tile.json"))["tlut"], c.text);
        const bool written = !file(hash, ".rice.palette.json").empty();
        EXPECT_EQ(written, c.paletteFiles);
        if (c.paletteFiles) {
            EXPECT_EQ(nlohmann::json::parse(file(hash, ".rice.palette.json"))["type"], "TLUT");
            EXPECT_EQ(file(hash, ".rice.palette.rdram"), guest(0x2000, 16 * 8));
        }
    }
}

TEST_F(TextureDumps, GuestRangesAreCutAtTheEndOfGuestMemory) {
    LoadTile tile;
    tile.siz = 2;
    loads[0] = tileLoad(0xFF00);          // starts inside, reaches past the end
    loads[8] = tileLoad(0x20000);         // starts past the end
    dumper.dumpTexture(0x3, tile, 32, 32, 0, false);
    EXPECT_EQ(file(0x3, ".rice.rdram"), guest(0xFF04, 0x10000 - 0xFF04));
    tile.tmem = 8;
    dumper.dumpTexture(0x4, tile, 32, 32, 0, false);
    EXPECT_FALSE(fs::exists(temp / "0000000000000004.v5.rice.rdram"));
    EXPECT_FALSE(file(0x4, ".rice.json").empty()); // the load is still described
}

} // namespace
