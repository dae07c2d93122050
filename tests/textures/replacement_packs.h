// Texture packs for the replacement tests, made by the test: PNG images from
// stb_image_write, BC1 DDS images from stb_dxt and low-mip caches, each pack kept as a folder
// and as a zip archive of that folder made with the zip tool.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/textures/pack_fixtures.h"
#include "tests/textures/test_images.h"

namespace texture_test {

std::string pngFile(uint32_t width, uint32_t height, uint8_t seed = 0);
// A BC1 image of whole 4 × 4 blocks with one mip.
std::string bc1File(uint32_t width, uint32_t height, uint8_t seed = 0);
// A low-mip cache with one one-mip RGBA record of the given size per path.
struct LowMip {
    std::string path;
    uint32_t width;
    uint32_t height;
};
std::string lowMipCacheFile(const std::vector<LowMip>& images);

// A database whose entries name an image path (with or without extension) for a hash.
struct ImageEntry {
    std::string path;
    uint64_t hash;
};
std::string databaseFile(const std::vector<ImageEntry>& entries, const std::string& defaultOperation = "stream");

enum class PackKind { Folder, Zip };
inline const char* kindName(PackKind kind) { return kind == PackKind::Folder ? "folder" : "zip"; }

struct TestPack {
    std::filesystem::path folder;
    std::filesystem::path zip; // the folder's files at the archive's root

    const std::filesystem::path& path(PackKind kind) const { return kind == PackKind::Folder ? folder : zip; }
};

// Writes files under root/name and archives them as root/name.zip.
TestPack makePack(const std::filesystem::path& root, const std::string& name, const PackFiles& files);

} // namespace texture_test
