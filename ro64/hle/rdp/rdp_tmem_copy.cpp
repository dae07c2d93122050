// The copy of a texture load from guest memory into TMEM, as the full sync replays it: odd
// rows with the halves of each 64-bit word swapped, 32-bit RGBA split over the two halves of
// TMEM, palette entries repeated across a word, and tiles that wrap TMEM keeping their last rows.
#include "ro64/hle/rdp/load_source.h"
#include "ro64/hle/rdp/rdp.h"
#include "ro64/hle/state/state.h"

namespace RO64 {

namespace {

// Guest bytes of a checked range, by guest address.
struct GuestBytes {
    const uint8_t* words = nullptr;  // the word-aligned start of the range in guest memory
    uint64_t origin = 0;             // its guest address

    uint8_t at(uint64_t address) const { return words[(address - origin) ^ 3u]; }
};

// Where the next bytes go in TMEM: the byte address, the XOR that swaps the halves of a word
// on odd rows, and the half of TMEM that 32-bit RGBA tiles address.
class TMEMWriter {
public:
    TMEMWriter(std::array<uint8_t, TMEMBytes>& tmem, uint32_t start, bool rgba32)
        : tmem(tmem), rgba32(rgba32), mask(rgba32 ? 0x7FFu : 0xFFFu), address(start & mask) {}

    uint32_t step() const { return rgba32 ? 4u : 8u; }
    uint32_t wrap(uint64_t value) const { return uint32_t(value & mask); }

    // Eight guest bytes; a 32-bit RGBA word puts red and green of its two texels in the lower
    // half of TMEM, blue and alpha in the upper.
    void writeWord(const uint8_t b[8]) {
        if (rgba32) {
            const uint8_t low[4] = {b[0], b[1], b[4], b[5]};
            const uint8_t high[4] = {b[2], b[3], b[6], b[7]};
            writeHalves(low, high);
        } else {
            for (uint32_t k = 0; k < 8; k++) {
                tmem[((address + k) ^ swap) & 0xFFFu] = b[k];
            }
        }
    }

    // A palette entry fills a whole word (both halves for 32-bit RGBA tiles).
    void writeEntry(uint8_t e0, uint8_t e1) {
        if (rgba32) {
            const uint8_t pair[4] = {e0, e1, e0, e1};
            writeHalves(pair, pair);
        } else {
            const uint8_t word[8] = {e0, e1, e0, e1, e0, e1, e0, e1};
            writeWord(word);
        }
    }

    std::array<uint8_t, TMEMBytes>& tmem;
    const bool rgba32;
    const uint32_t mask;
    uint32_t address;
    uint32_t swap = 0;

private:
    void writeHalves(const uint8_t low[4], const uint8_t high[4]) {
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t at = ((address + k) ^ swap) & 0x7FFu;
            tmem[at] = low[k];
            tmem[at | 0x800u] = high[k];
        }
    }
};

} // namespace

void RDP::copyToTMEM(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image) {
    const LoadSource source = loadSource(type, tile, image);
    if (source.empty()) {
        return;
    }
    TMEMWriter writer(tmem, uint32_t(tile.tmem) * 8, source.rgba32);
    uint64_t a = source.start;
    int64_t rows = source.rows;

    if (type == LoadOperation::Type::Block) {
        const uint64_t length = uint64_t(source.units) * 8;
        const uint64_t origin = a & ~uint64_t(3);
        const uint8_t* words = state->fromRDRAM(origin, (a + length + 3 - origin) & ~uint64_t(3));
        if (words == nullptr) {
            return;
        }
        const GuestBytes guest{words, origin};
        // dxt counts towards the next row in 1/2048ths of a row per word.
        const uint32_t dxt = tile.lrt;
        uint32_t counter = 0;
        for (int64_t w = 0; w < source.units; w++, a += 8) {
            uint8_t bytes[8];
            for (uint32_t k = 0; k < 8; k++) {
                bytes[k] = guest.at(a + k);
            }
            writer.writeWord(bytes);
            counter += dxt;
            while (counter >= 2048) {
                writer.address += uint32_t(tile.line) * 8;
                counter -= 2048;
                writer.swap ^= 4;
            }
            writer.address = writer.wrap(uint64_t(writer.address) + writer.step());
        }
        return;
    }

    // Tile and palette loads go row by row, a row of palette entries taking four times the
    // TMEM of a row of words.
    const bool tlut = type == LoadOperation::Type::TLUT;
    const uint64_t stride = uint64_t(tile.line) * (tlut ? 32 : 8);
    const uint64_t rowTMEM = uint64_t(source.units) * writer.step();
    if (stride != 0 && rowTMEM <= stride) {
        // Rows beyond what TMEM holds at this stride would be overwritten by later ones: only
        // the last ones are loaded, starting with the swap of the first of them.
        const int64_t maxRows = int64_t((stride + writer.mask) / stride);
        if (rows > maxRows) {
            const int64_t skip = rows - maxRows;
            a += uint64_t(skip) * source.bytesPerRow;
            writer.address = writer.wrap(writer.address + uint64_t(skip) * stride);
            writer.swap = (skip & 1) != 0 ? 4 : 0;
            rows = maxRows;
        }
    }
    const uint64_t readPerRow = uint64_t(source.units) * (tlut ? 2 : 8);
    const uint64_t origin = a & ~uint64_t(3);
    const uint64_t last = a + uint64_t(rows - 1) * source.bytesPerRow + readPerRow;
    const uint8_t* words = state->fromRDRAM(origin, (last + 3 - origin) & ~uint64_t(3));
    if (words == nullptr) {
        return;
    }
    const GuestBytes guest{words, origin};
    for (int64_t row = 0; row < rows; row++) {
        const uint32_t rowAddress = writer.address;
        const uint64_t rowStart = a;
        for (int64_t unit = 0; unit < source.units; unit++) {
            if (tlut) {
                writer.writeEntry(guest.at(a), guest.at(a + 1));
                a += 2;
            } else {
                uint8_t bytes[8];
                for (uint32_t k = 0; k < 8; k++) {
                    bytes[k] = guest.at(a + k);
                }
                writer.writeWord(bytes);
                a += 8;
            }
            writer.address = writer.wrap(uint64_t(writer.address) + writer.step());
        }
        writer.address = writer.wrap(rowAddress + stride);
        a = rowStart + source.bytesPerRow;
        writer.swap ^= 4;
    }
}

} // namespace RO64
