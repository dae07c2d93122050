/*
 * Builds the files of a test pack in memory and lays them out on disk. The image and cache
 * builders turn the encoders' bytes into strings, the form in which makePack takes file contents.
 * makePack writes them to a folder and zips that folder, so both copies come from the same bytes.
 */
#include "tests/textures/replacement_packs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ro64/textures/replacement_text.h"

namespace texture_test {

std::string pngFile(uint32_t width, uint32_t height, uint8_t seed) {
    const std::vector<uint8_t> bytes = writePNG(width, height, patternRGBA(width, height, seed));
    return {bytes.begin(), bytes.end()};
}

std::string bc1File(uint32_t width, uint32_t height, uint8_t seed) {
    // Integer division drops a partial block, so both sizes must be multiples of four: 8 × 8 gives
    // 2 × 2 blocks, 32 bytes.
    const std::vector<uint8_t> bytes =
        writeDDS(legacyFourCC("DXT1", width, height, 1), compressBC1(width / 4, height / 4, seed));
    return {bytes.begin(), bytes.end()};
}

std::string lowMipCacheFile(const std::vector<LowMip>& images) {
    std::vector<uint8_t> file;
    uint8_t seed = 0;
    // The seed moves on with each record, so images of equal size still differ in their texels.
    for (const LowMip& image : images) appendLowMipRecord(file, rgbaLowMip(image.path, image.width, image.height, 1, seed++));
    return {file.begin(), file.end()};
}

std::string databaseFile(const std::vector<ImageEntry>& entries, const std::string& defaultOperation) {
    nlohmann::json textures = nlohmann::json::array();
    for (const ImageEntry& entry : entries)
        textures.push_back({{"path", entry.path}, {"hashes", {{"ro64", RO64::hashToText(entry.hash)}}}});
    const nlohmann::json database = {
        {"configuration",
         {{"configurationVersion", 3}, {"defaultOperation", defaultOperation}, {"defaultShift", "none"},
          {"hashVersion", 5}}},
        {"textures", textures}};
    return database.dump();
}

TestPack makePack(const std::filesystem::path& root, const std::string& name, const PackFiles& files) {
    TestPack pack{root / name, root / (name + ".zip")};
    std::filesystem::create_directories(pack.folder);
    writeTree(pack.folder, files);
    // zip is run from the pack folder, so the relative paths in files also name the archive's
    // entries.
    std::vector<std::string> arguments = {"-q", "-r", pack.zip.string()};
    for (const auto& [path, bytes] : files) arguments.push_back(path);
    EXPECT_EQ(runZip(pack.folder, arguments), 0);
    return pack;
}

} // namespace texture_test
