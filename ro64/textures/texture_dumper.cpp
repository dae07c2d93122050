/*
 * Turns one requested texture into a group of files that share a name made of its hash and the
 * hash version. A dump first writes the TMEM image and, if asked, a decoded PNG. It then takes the
 * load recorded at the tile's TMEM address, works back from it to the guest memory that the load
 * read, and writes that range with a JSON description of the load. With a TLUT the palette's load
 * is handled in a similar way, and the tile's own description comes last.
 */
#include "ro64/textures/texture_dumper.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "ro64/textures/png_encoder.h"
#include "ro64/textures/tmem_texel_decode.h"

namespace RO64 {

namespace {

using json = nlohmann::json;

// Palettes live in TMEM's upper half from word address 256; a 4-bit texture's palette
// number picks one of its sixteen 16-word parts.
constexpr uint32_t PaletteWordAddress = 256;
constexpr uint32_t PaletteWords = 16;

json tileObject(const LoadTile& tile) {
    return {{"fmt", tile.fmt},       {"siz", tile.siz},       {"line", tile.line},   {"tmem", tile.tmem},
            {"palette", tile.palette}, {"cms", tile.cms},     {"cmt", tile.cmt},     {"masks", tile.masks},
            {"maskt", tile.maskt},   {"shifts", tile.shifts}, {"shiftt", tile.shiftt}, {"uls", tile.uls},
            {"ult", tile.ult},       {"lrs", tile.lrs},       {"lrt", tile.lrt}};
}

json loadObject(const LoadOperation& operation) {
    const char* type = operation.type == LoadOperation::Type::Block  ? "Block"
                       : operation.type == LoadOperation::Type::TLUT ? "TLUT"
                                                                     : "Tile";
    const TextureImage& image = operation.texture;
    return {{"tile", tileObject(operation.tile)},
            {"type", type},
            {"texture", {{"address", image.address}, {"fmt", image.fmt}, {"siz", image.siz}, {"width", image.width}}}};
}

const char* tlutName(int32_t tlut) {
    return tlut == TLUTRGBA16 ? "RGBA16" : tlut == TLUTIA16 ? "IA16" : "None";
}

std::vector<uint8_t> jsonText(const json& value) {
    const std::string text = value.dump(4) + "\n";
    return {text.begin(), text.end()};
}

// Bytes of a row of the load's source image. The arithmetic is that of 32-bit words, as the
// loads themselves compute.
uint32_t imageRowBytes(const TextureImage& image) { return (uint32_t(image.width) << (image.siz & 3)) >> 1; }

} // namespace

TextureDumper::TextureDumper(std::span<const uint8_t> rdram, TMEMImage tmem,
                             std::span<const LoadOperation> tmemLoads)
    : rdram_(rdram), tmem_(tmem), tmemLoads_(tmemLoads) {}

void TextureDumper::writeFile(const std::string& name, std::span<const uint8_t> bytes) const {
    // Binary mode replaces an existing file and keeps line-feed bytes in the data from being
    // translated.
    std::FILE* file = std::fopen((directory_ / name).c_str(), "wb");
    if (file == nullptr) {
        return;
    }
    if (!bytes.empty()) {
        std::fwrite(bytes.data(), 1, bytes.size(), file);
    }
    std::fclose(file);
}

// The size test comes first so that the subtraction cannot wrap. A range of 64 bytes that starts
// 16 bytes before the end of guest memory is written as 16 bytes.
void TextureDumper::writeGuestRange(const std::string& name, uint64_t start, uint64_t length) const {
    if (start >= rdram_.size()) {
        return;
    }
    writeFile(name, rdram_.subspan(start, std::min<uint64_t>(length, rdram_.size() - start)));
}

// Word addresses wrap at the length of the list: with 512 entries, address 520 gives entry 8. An
// empty list gives null, which also avoids a division by zero.
const LoadOperation* TextureDumper::loadAt(uint32_t wordAddress) const {
    return tmemLoads_.empty() ? nullptr : &tmemLoads_[wordAddress % tmemLoads_.size()];
}

void TextureDumper::dumpTexture(uint64_t hash, const LoadTile& tile, uint16_t width, uint16_t height, int32_t tlut,
                                bool writePNG) {
    // The folder is tested before the insert, so a texture requested while no folder is set is not
    // marked and can still be dumped later.
    if (directory_.empty() || !dumpedHashes_.insert(hash).second) {
        return; // marked before writing: a file that fails is not tried again
    }
    // The longest name is 16 digits, two characters for ".v", ten digits of version and the final
    // zero, 29 bytes in all.
    char base[40];
    std::snprintf(base, sizeof base, "%016" PRIx64 ".v%u", hash, CurrentTMEMHashVersion);
    const std::string name = base;

    writeFile(name + ".tmem", tmem_);
    if (writePNG) {
        decodeTMEMToRGBA32(tmem_, tile, width, height, tlut, dumpPixels_);
        writeFile(name + ".png", encodePNG(reinterpret_cast<const uint8_t*>(dumpPixels_.data()), width, height));
    }

    if (const LoadOperation* operation = loadAt(tile.tmem)) {
        const TextureImage& image = operation->texture;
        const LoadTile& loaded = operation->tile;
        const uint32_t imageRow = imageRowBytes(image);
        // uls has two fraction bits and siz counts in doublings of 4 bits. For 16-bit texels (siz
        // 2), uls 32 is texel 8, and (8 << 2) >> 1 gives 16 bytes.
        const uint32_t column = ((uint32_t(loaded.uls) >> 2) << (image.siz & 3)) >> 1;
        uint32_t start = image.address;
        uint32_t loadedBytes = 0;
        uint32_t rowBytes = imageRow;
        if (operation->type == LoadOperation::Type::Tile) {
            const uint32_t row0 = uint32_t(loaded.ult) >> 2;
            start = image.address + row0 * imageRow + column;
            // lrt names the last row, hence the one added: ult 0 and lrt 124 are rows 0 to 31, so
            // 32 rows.
            loadedBytes = ((uint32_t(loaded.lrt) >> 2) - row0 + 1) * imageRow;
        } else if (operation->type == LoadOperation::Type::Block) {
            // A block load's ult is a row number and lrs the last texel, not 10.2 values.
            start = image.address + uint32_t(loaded.ult) * imageRow + column;
            // Counts 64-bit words, then bytes. With 16-bit texels, uls 0 and lrs 1023 give 1023 >>
            // 2 = 255, and 255 * 8 + 8 = 2048 bytes.
            loadedBytes = ((uint32_t(loaded.lrs) - loaded.uls) >> (4 - (loaded.siz & 3))) * 8 + 8;
            // A block's image width need not match the rows that the tile reads, so the tile's
            // line, counted in 64-bit words, can set the row size instead.
            rowBytes = std::max(imageRow, uint32_t(tile.line) * 8);
        }
        const uint32_t tileRow = (uint32_t(width) << (tile.siz & 3)) >> 1;
        // The range covers at least the tile's full height at the wider of the two row sizes, even
        // when the load itself was smaller.
        const uint64_t length = std::max<uint64_t>(loadedBytes, uint64_t(height) * std::max(tileRow, rowBytes));
        if (length != 0) {
            writeGuestRange(name + ".rice.rdram", start, length);
            writeFile(name + ".rice.json", jsonText(loadObject(*operation)));
        }
    }

    if (tlut != 0) {
        // Only 4-bit textures add a palette offset: palette 3 gives word 256 + 48 = 304, while
        // other sizes look at word 256.
        const uint32_t paletteAddress = PaletteWordAddress + (tile.siz == 0 ? PaletteWords * tile.palette : 0);
        if (const LoadOperation* operation = loadAt(paletteAddress)) {
            const TextureImage& image = operation->texture;
            const LoadTile& loaded = operation->tile;
            const uint32_t imageRow = imageRowBytes(image);
            const uint32_t row0 = uint32_t(loaded.ult) >> 2;
            const uint32_t column0 = uint32_t(loaded.uls) >> 2;
            const uint32_t start = image.address + ((column0 << (image.siz & 3)) >> 1) + row0 * imageRow;
            const uint32_t length =
                ((uint32_t(loaded.lrt) >> 2) - row0) * imageRow + ((uint32_t(loaded.lrs) >> 2) - column0 + 1) * 8;
            if (length != 0) {
                writeGuestRange(name + ".rice.palette.rdram", start, length);
            }
            writeFile(name + ".rice.palette.json", jsonText(loadObject(*operation)));
        }
    }

    // Does not depend on a load being found, so a tile without one is still described.
    writeFile(name + ".tile.json",
              jsonText({{"tile", tileObject(tile)}, {"width", width}, {"height", height}, {"tlut", tlutName(tlut)}}));
}

} // namespace RO64
