#include "ro64/textures/tmem_hash.h"

#include <algorithm>
#include <cstring>

#define XXH_STATIC_LINKING_ONLY
#include <xxhash.h>

namespace RO64 {

namespace {

enum class PaletteMarks { None, FourBit, EightBit };

// Streams TMEM ranges into XXH3 and, for version 5, notes which palette entries the
// streamed texel bytes index. Ranges may reach past TMEM's end; those bytes stream as zeros.
class TMEMHasher {
public:
    explicit TMEMHasher(TMEMImage tmem, PaletteMarks marks = PaletteMarks::None) : tmem_(tmem), marks_(marks) {
        XXH3_INITSTATE(&state_);
        XXH3_64bits_reset(&state_);
    }

    void emit(uint32_t begin, uint32_t end) {
        if (end <= begin) return;
        if (begin < TMEMBytes) {
            const uint32_t stop = std::min(end, TMEMBytes);
            stream(tmem_.data() + begin, stop - begin);
            begin = stop;
        }
        static constexpr uint8_t zeros[256] = {};
        while (begin < end) {
            const uint32_t count = std::min<uint32_t>(end - begin, sizeof zeros);
            stream(zeros, count);
            begin += count;
        }
    }

    void append(const void* bytes, size_t count) { XXH3_64bits_update(&state_, bytes, count); }
    void stopMarking() { marks_ = PaletteMarks::None; }
    // The first index from index on (or end) whose flag differs from used, eight at a time
    // over whole runs.
    uint32_t nextFlag(uint32_t index, uint32_t end, bool used) const {
        const uint64_t run = used ? 0x0101010101010101ull : 0;
        for (uint64_t word; index + 8 <= end; index += 8) {
            std::memcpy(&word, used_ + index, sizeof word);
            if (word != run) break;
        }
        while (index < end && (used_[index] != 0) == used) ++index;
        return index;
    }
    uint64_t digest() { return XXH3_64bits_digest(&state_); }

private:
    void stream(const uint8_t* bytes, uint32_t count) {
        XXH3_64bits_update(&state_, bytes, count);
        if (marks_ == PaletteMarks::EightBit) {
            // Eight bytes per load: the flag stores may alias the texels, which would
            // otherwise make every byte a load of its own.
            uint32_t i = 0;
            for (; i + 8 <= count; i += 8) {
                uint64_t word;
                std::memcpy(&word, bytes + i, sizeof word);
                for (int k = 0; k < 8; ++k) used_[(word >> (8 * k)) & 0xFF] = 1;
            }
            for (; i < count; ++i) used_[bytes[i]] = 1;
        } else if (marks_ == PaletteMarks::FourBit) {
            for (uint32_t i = 0; i < count; ++i) {
                used_[bytes[i] & 15] = 1;
                used_[bytes[i] >> 4] = 1;
            }
        }
    }

    XXH3_state_t state_;
    TMEMImage tmem_;
    PaletteMarks marks_;
    // One flag per palette index rather than one bit: plain stores, with no read-modify-write
    // chain through a shared word, keep the scan at the speed of the hash itself.
    uint8_t used_[256] = {};
};

struct TexelLayout {
    uint32_t tmemSize;
    uint32_t rowBytes;
    uint32_t stride;
    uint32_t start;
};

// Odd rows of a load hold their 32-bit halves swapped; from version 4 the trailing partial
// word of an odd row is taken from where those bytes really are.
void emitRow(TMEMHasher& hasher, uint32_t base, uint32_t pos, uint32_t n, bool swapped) {
    if (!swapped) {
        hasher.emit(base + pos, base + pos + n);
        return;
    }
    const uint32_t full = n & ~7u;
    if (full > 0) {
        hasher.emit(base + pos, base + pos + full);
        pos += full;
        n -= full;
    }
    if (n > 4) {
        hasher.emit(base + pos, base + pos + n - 4);
        hasher.emit(base + pos + 4, base + pos + 8);
    } else if (n > 0) {
        hasher.emit(base + pos + 4, base + pos + 4 + n);
    }
}

void emitTexels(TMEMHasher& hasher, const TexelLayout& layout, uint32_t base, uint16_t height, uint32_t version) {
    const uint32_t mask = layout.tmemSize - 1;
    if (version >= 2 && layout.stride > layout.rowBytes) {
        for (uint32_t i = 0; i < height; ++i) {
            uint32_t pos = (layout.start + i * layout.stride) & mask;
            uint32_t n = layout.rowBytes;
            if (pos + n > layout.tmemSize) {
                hasher.emit(base + pos, base + layout.tmemSize);
                n = std::min(n - (layout.tmemSize - pos), pos);
                pos = 0;
            }
            emitRow(hasher, base, pos, n, (i & 1) && version >= 4);
        }
        return;
    }
    // The span wraps modulo 2^32 like the rest, but where it ends is decided without
    // wrapping, so that a huge span wraps around TMEM once instead of ending before it starts.
    const uint32_t span = (uint32_t(height) - 1) * layout.stride + layout.rowBytes;
    uint32_t pos = layout.start;
    uint32_t n = span;
    if (uint64_t(layout.start) + span > layout.tmemSize) {
        hasher.emit(base + layout.start, base + layout.tmemSize);
        n = std::min(span - (layout.tmemSize - layout.start), layout.start);
        pos = 0;
    }
    hasher.emit(base + pos, base + pos + n);
}

constexpr uint32_t paletteEntryBytes = 8;

void emitPalette(TMEMHasher& hasher, const LoadTile& tile, uint32_t version) {
    const bool fourBit = tile.siz == 0;
    const uint32_t palBase = TMEMHalfBytes + (fourBit ? uint32_t(tile.palette) * 16 * paletteEntryBytes : 0);
    const uint32_t entries = fourBit ? 16 : 256;
    if (version < 5) {
        hasher.emit(palBase, palBase + entries * paletteEntryBytes);
        return;
    }
    // Runs of used entries are contiguous in TMEM and go in as one piece each.
    for (uint32_t index = 0; index < entries;) {
        index = hasher.nextFlag(index, entries, false);
        if (index == entries) break;
        const uint32_t first = index;
        index = hasher.nextFlag(index, entries, true);
        hasher.emit(palBase + first * paletteEntryBytes, palBase + index * paletteEntryBytes);
    }
}

template <typename T>
uint8_t* put(uint8_t* out, T value) {
    std::memcpy(out, &value, sizeof value); // little-endian host
    return out + sizeof value;
}

} // namespace

uint64_t computeTMEMHash(TMEMImage tmem, const LoadTile& tile, uint16_t width, uint16_t height, int32_t tlut,
                         uint32_t version) {
    const bool rgba32 = tile.fmt == 0 && tile.siz == 3;
    const bool usesTLUT = tlut != 0;
    const bool halfTMEM = rgba32 || (version >= 3 && usesTLUT);
    TexelLayout layout;
    layout.tmemSize = halfTMEM ? TMEMHalfBytes : TMEMBytes;
    // siz is a two-bit field; the mask only keeps a bad record from shifting out of range.
    const uint32_t rowSiz = rgba32 ? 2 : (tile.siz & 3u);
    layout.rowBytes = std::max(1u, (uint32_t(width) << rowSiz) >> 1);
    layout.stride = uint32_t(tile.line) * 8;
    layout.start = (uint32_t(tile.tmem) * 8) & (layout.tmemSize - 1);

    PaletteMarks marks = PaletteMarks::None;
    if (usesTLUT && version >= 5) marks = tile.siz == 0 ? PaletteMarks::FourBit : PaletteMarks::EightBit;
    TMEMHasher hasher(tmem, marks);
    if (height > 0) {
        emitTexels(hasher, layout, 0, height, version);
        // 32-bit RGBA keeps blue and alpha in the upper half, at the same offsets.
        if (rgba32) emitTexels(hasher, layout, TMEMHalfBytes, height, version);
    }
    hasher.stopMarking();
    if (usesTLUT) emitPalette(hasher, tile, version);

    uint8_t parameters[12];
    uint8_t* out = put(parameters, width);
    out = put(out, height);
    out = put(out, tlut);
    out = put(out, tile.line);
    out = put(out, tile.siz);
    put(out, tile.fmt);
    hasher.append(parameters, sizeof parameters);
    return hasher.digest();
}

uint64_t computeTMEMRegionHash(TMEMImage tmem, uint16_t offset, uint16_t byteCount) {
    TMEMHasher hasher(tmem);
    hasher.emit(offset, uint32_t(offset) + byteCount);
    uint8_t parameters[4];
    put(put(parameters, offset), byteCount);
    hasher.append(parameters, sizeof parameters);
    return hasher.digest();
}

uint64_t hashReplacementKey(int32_t fileSystemIndex, std::string_view relativePath) {
    XXH3_state_t state;
    XXH3_INITSTATE(&state);
    XXH3_64bits_reset(&state);
    uint8_t index[4];
    put(index, fileSystemIndex);
    XXH3_64bits_update(&state, index, sizeof index);
    XXH3_64bits_update(&state, relativePath.data(), relativePath.size());
    return XXH3_64bits_digest(&state);
}

} // namespace RO64
