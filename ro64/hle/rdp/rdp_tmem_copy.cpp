// The copy of a texture load from guest memory into TMEM, as the full sync replays it: odd
// rows with the halves of each 64-bit word swapped, 32-bit RGBA split over the two halves of
// TMEM, palette entries repeated across a word, and tiles that wrap TMEM keeping their last rows.
//
// A tile may describe far more than TMEM holds (a lower edge above the upper one wraps to
// 16384 rows). Only the last write to each TMEM byte survives, so the words are visited from
// the last one back, each byte is written once, and the walk stops when every byte is
// written: a load writes at most TMEM's size. Rows and words that a later one at the same
// place is sure to overwrite are not visited at all.
#include <bitset>
#include <numeric>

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
    void word(uint64_t address, uint8_t out[8]) const {
        for (uint32_t k = 0; k < 8; k++) {
            out[k] = at(address + k);
        }
    }
};

// TMEM's addressing for one load: 32-bit RGBA tiles step 4 bytes through each half, others
// 8 bytes through the whole.
struct TMEMLayout {
    explicit TMEMLayout(bool rgba32) : rgba32(rgba32), mask(rgba32 ? 0x7FFu : 0xFFFu), step(rgba32 ? 4u : 8u) {}

    uint32_t wrap(uint64_t value) const { return uint32_t(value & mask); }
    // Words of one row that land on distinct places before the row wraps onto itself.
    uint32_t wordsPerWrap() const { return (mask + 1) / step; }

    bool rgba32;
    uint32_t mask;
    uint32_t step;
};

// Writes words from the last one back: a byte already written holds a later word's value and
// keeps it.
class ReverseTMEMWriter {
public:
    ReverseTMEMWriter(std::array<uint8_t, TMEMBytes>& tmem, const TMEMLayout& layout) : tmem(tmem), layout(layout) {}

    bool full() const { return count == TMEMBytes; }
    uint32_t written() const { return count; }

    // Eight guest bytes at a word's TMEM address, with the XOR that swaps the halves of the
    // word on odd rows; a 32-bit RGBA word puts red and green of its two texels in the lower
    // half of TMEM, blue and alpha in the upper.
    void word(uint32_t address, uint32_t swap, const uint8_t b[8]) {
        if (layout.rgba32) {
            const uint8_t low[4] = {b[0], b[1], b[4], b[5]};
            const uint8_t high[4] = {b[2], b[3], b[6], b[7]};
            halves(address, swap, low, high);
        } else {
            for (uint32_t k = 0; k < 8; k++) {
                put(((address + k) ^ swap) & 0xFFFu, b[k]);
            }
        }
    }

    // A palette entry fills a whole word (both halves for 32-bit RGBA tiles).
    void entry(uint32_t address, uint32_t swap, uint8_t e0, uint8_t e1) {
        if (layout.rgba32) {
            const uint8_t pair[4] = {e0, e1, e0, e1};
            halves(address, swap, pair, pair);
        } else {
            const uint8_t b[8] = {e0, e1, e0, e1, e0, e1, e0, e1};
            word(address, swap, b);
        }
    }

private:
    void put(uint32_t at, uint8_t value) {
        if (!done[at]) {
            done[at] = true;
            tmem[at] = value;
            count++;
        }
    }

    void halves(uint32_t address, uint32_t swap, const uint8_t low[4], const uint8_t high[4]) {
        for (uint32_t k = 0; k < 4; k++) {
            const uint32_t at = ((address + k) ^ swap) & 0x7FFu;
            put(at, low[k]);
            put(at | 0x800u, high[k]);
        }
    }

    std::array<uint8_t, TMEMBytes>& tmem;
    const TMEMLayout& layout;
    std::bitset<TMEMBytes> done;
    uint32_t count = 0;
};

// Guest bytes [first, last), widened to whole words; null when they are not all in guest memory.
const uint8_t* checkedRange(State& state, uint64_t first, uint64_t last, GuestBytes& guest) {
    guest.origin = first & ~uint64_t(3);
    guest.words = state.fromRDRAM(guest.origin, (last + 3 - guest.origin) & ~uint64_t(3));
    return guest.words;
}

} // namespace

uint32_t RDP::copyToTMEM(LoadOperation::Type type, const LoadTile& tile, const TextureImage& image) {
    const LoadSource source = loadSource(type, tile, image);
    if (source.empty()) {
        return 0;
    }
    const TMEMLayout layout(source.rgba32);
    ReverseTMEMWriter writer(tmem, layout);
    const uint32_t start = layout.wrap(uint64_t(tile.tmem) * 8);
    uint64_t a = source.start;

    if (type == LoadOperation::Type::Block) {
        GuestBytes guest;
        if (checkedRange(*state, a, a + uint64_t(source.units) * 8, guest) == nullptr) {
            return 0;
        }
        // dxt counts towards the next row in 1/2048ths of a row per word: before word w,
        // w × dxt / 2048 rows have begun, each moving TMEM on by a line and swapping halves.
        const uint64_t dxt = tile.lrt;
        const uint64_t lineBytes = uint64_t(tile.line) * 8;
        for (int64_t w = source.units; w-- > 0 && !writer.full();) {
            const uint64_t rowsBegun = uint64_t(w) * dxt / 2048;
            const uint32_t address = layout.wrap(start + uint64_t(w) * layout.step + rowsBegun * lineBytes);
            uint8_t bytes[8];
            guest.word(a + uint64_t(w) * 8, bytes);
            writer.word(address, (rowsBegun & 1) != 0 ? 4u : 0u, bytes);
        }
        return writer.written();
    }

    // Tile and palette loads go row by row, a row of palette entries taking four times the
    // TMEM of a row of words.
    const bool tlut = type == LoadOperation::Type::TLUT;
    const uint64_t stride = uint64_t(tile.line) * (tlut ? 32 : 8);
    const uint64_t rowTMEM = uint64_t(source.units) * layout.step;
    int64_t rows = source.rows;
    uint64_t firstRowAddress = start;
    uint32_t firstSwap = 0;
    if (stride != 0 && rowTMEM <= stride) {
        // Rows beyond what TMEM holds at this stride would be overwritten by later ones: only
        // the last ones are loaded, starting with the swap of the first of them.
        const int64_t maxRows = int64_t((stride + layout.mask) / stride);
        if (rows > maxRows) {
            const int64_t skip = rows - maxRows;
            a += uint64_t(skip) * source.bytesPerRow;
            firstRowAddress = layout.wrap(start + uint64_t(skip) * stride);
            firstSwap = (skip & 1) != 0 ? 4 : 0;
            rows = maxRows;
        }
    }
    const uint64_t unitBytes = tlut ? 2 : 8;
    GuestBytes guest;
    if (checkedRange(*state, a, a + uint64_t(rows - 1) * source.bytesPerRow + uint64_t(source.units) * unitBytes,
                     guest) == nullptr) {
        return 0;
    }
    // A row places its words and its swap as the row `period` rows later does, which
    // overwrites it; within a row, a word is overwritten by the one a whole TMEM further on.
    const uint64_t span = uint64_t(layout.mask) + 1;
    const int64_t period = int64_t(std::lcm(span / std::gcd(stride % span, span), uint64_t(2)));
    const int64_t firstRow = rows > period ? rows - period : 0;
    const int64_t firstUnit = source.units > int64_t(layout.wordsPerWrap()) ? source.units - layout.wordsPerWrap() : 0;
    for (int64_t row = rows; row-- > firstRow && !writer.full();) {
        const uint64_t rowAddress = firstRowAddress + uint64_t(row) * stride;
        const uint64_t rowSource = a + uint64_t(row) * source.bytesPerRow;
        const uint32_t swap = firstSwap ^ ((row & 1) != 0 ? 4u : 0u);
        for (int64_t unit = source.units; unit-- > firstUnit && !writer.full();) {
            const uint32_t address = layout.wrap(rowAddress + uint64_t(unit) * layout.step);
            const uint64_t at = rowSource + uint64_t(unit) * unitBytes;
            if (tlut) {
                writer.entry(address, swap, guest.at(at), guest.at(at + 1));
            } else {
                uint8_t bytes[8];
                guest.word(at, bytes);
                writer.word(address, swap, bytes);
            }
        }
    }
    return writer.written();
}

} // namespace RO64
