/*
 * Finds out whether guest memory changed while a display list was being processed.
 * record_display_list_ranges walks the list, turns the commands that read memory into address
 * ranges through a RangeRecorder, and hashes them once the walk is over. check_display_list_races
 * hashes the same ranges later and gathers those whose hash differs, so it must be given the
 * vector that the recording filled. The recorder merges neighbouring ranges as they arrive, which
 * is why no hash is taken during the walk.
 */
#include "integration/src/display_lists/display_list_ranges.h"

#include "integration/src/display_lists/display_list_walker.h"
#include "integration/src/rdram_reads.h"

#include <algorithm>

namespace {

constexpr uint32_t kGameRdramSize = 0x800000;
// Command reads wrap inside 8 MiB and start on a word boundary.
constexpr uint32_t kRangeOffsetMask = 0x7FFFFC;
constexpr uint32_t kMatrixBytes = 64;
constexpr uint32_t kVertexBytes = 16;
constexpr uint32_t kDefaultMoveMemBytes = 16;

uint32_t bytes_left_from(uint32_t address) { return address < kGameRdramSize ? kGameRdramSize - address : 0; }

// Texture loads read from the last image that G_SETTIMG named.
struct TextureImage {
    uint32_t address = 0;
    uint32_t width = 1;
    uint32_t sizeCode = 0; // 0 4-bit, 1 8-bit, 2 16-bit, 3 32-bit texels
};

class RangeRecorder {
public:
    explicit RangeRecorder(std::vector<DisplayListRange>& ranges) : ranges_(ranges) { ranges_.clear(); }

    // Joins a range to the previous one when it has the same kind and starts exactly where that
    // one ends, so commands at 0x1000 and 0x1008 become one range of 16 bytes. Only the last entry
    // is compared, so a range of another kind in between starts a new entry.
    void add(uint32_t address, uint32_t size, RangeKind kind) {
        if (size == 0) return;
        if (!ranges_.empty()) {
            DisplayListRange& last = ranges_.back();
            if (last.kind == kind && last.address + last.size == address) {
                last.size += size;
                return;
            }
        }
        ranges_.push_back({address, size, kind, 0});
    }
    // A texture load's bytes, clamped to the game's RDRAM.
    void addTexture(uint32_t address, uint32_t size) {
        // A tile's start is the image address plus an unmasked offset, so it can lie past the end
        // of RDRAM.
        if (address >= kGameRdramSize) return;
        add(address, std::min(size, bytes_left_from(address)), RangeKind::Textures);
    }

private:
    std::vector<DisplayListRange>& ranges_;
};

// The field holds the texel count less one. Five 4-bit texels round up to 3 bytes; 1024 16-bit
// texels give 1024 << 1 = 2048.
uint32_t load_block_bytes(const TextureImage& image, uint32_t w1) {
    const uint32_t texels = ((w1 >> 12) & 0xFFF) + 1;
    return image.sizeCode == 0 ? (texels + 1) / 2 : texels << (image.sizeCode - 1);
}

// The shifts drop the two fraction bits of the tile coordinates. For a 16-bit image 32 texels wide
// and a tile from (4, 2) to (11, 5), a line is 64 bytes, the start is 8 + 2 * 64 = 136 bytes into
// the image, and the size is 16 + 3 * 64 = 208. The range is one piece, so it also covers the
// texels between the tile's rows.
void record_load_tile(RangeRecorder& recorder, const TextureImage& image, uint32_t w0, uint32_t w1) {
    const uint32_t uls = (w0 >> 14) & 0x3FF, ult = (w0 >> 2) & 0x3FF;
    const uint32_t lrs = (w1 >> 14) & 0x3FF, lrt = (w1 >> 2) & 0x3FF;
    // The subtractions below are unsigned and would wrap to huge sizes for an inverted tile.
    if (lrs < uls || lrt < ult) return;
    const uint32_t size = image.sizeCode;
    const uint32_t bytesPerLine = (image.width << size) >> 1;
    const uint32_t bytes = ((((lrs - uls + 1) << size) + 1) >> 1) + (lrt - ult) * bytesPerLine;
    const uint32_t start = image.address + ((uls << size) >> 1) + ult * bytesPerLine;
    recorder.addTexture(start, bytes);
}

} // namespace

// Indexed by the enum value, so the letters must stay in the order of RangeKind.
char range_kind_letter(RangeKind kind) { return "cmvto"[static_cast<size_t>(kind)]; }

uint64_t hash_display_list_range(const uint8_t* rdram, uint32_t address, uint32_t size) {
    uint64_t hash = 0x14650FB0739D0383ull;
    // Computed in 64 bits so that address + size cannot wrap. The range is widened to whole words:
    // 4 bytes at 0x1002 hash the words at 0x1000 and 0x1004.
    const uint64_t end = (uint64_t{address} + size + 3) & ~uint64_t{3};
    for (uint64_t offset = address & ~3u; offset < end && offset < kGameRdramSize; offset += 4)
        hash = (hash ^ rdram_word(rdram, static_cast<uint32_t>(offset))) * 0x100000001B3ull;
    return hash;
}

void record_display_list_ranges(const uint8_t* rdram, uint32_t address, std::vector<DisplayListRange>& ranges) {
    RangeRecorder recorder(ranges);
    DisplayListWalker walker(rdram, address, kRangeOffsetMask);
    TextureImage image;
    DisplayListCommand c;
    while (walker.next(c)) {
        // The walker reports offsets before masking, so a list running past the end gives 0x800000
        // or more, which is not recorded.
        if (c.offset < kGameRdramSize) recorder.add(c.offset, std::min(8u, bytes_left_from(c.offset)), RangeKind::Commands);
        switch (c.op()) {
        case display_list_op::kMatrix: {
            const uint32_t at = walker.resolve(c.w1);
            recorder.add(at, std::min(kMatrixBytes, bytes_left_from(at)), RangeKind::Matrices);
            break;
        }
        case display_list_op::kVertex:
            // The count field is the number of vertices less one, so 0 means 16 bytes and 15 means
            // 256.
            recorder.add(walker.resolve(c.w1), (((c.w0 >> 20) & 15) + 1) * kVertexBytes, RangeKind::Vertices);
            break;
        case display_list_op::kMoveMem: {
            const uint32_t length = c.w0 & 0xFFFF;
            recorder.add(walker.resolve(c.w1), length ? length : kDefaultMoveMemBytes, RangeKind::Other);
            break;
        }
        case display_list_op::kSetTextureImage:
            // The image stays in force across calls and returns until the next G_SETTIMG, and the
            // load commands below depend on it. The width field is stored less one.
            image = {walker.resolve(c.w1), (c.w0 & 0xFFF) + 1, (c.w0 >> 19) & 3};
            break;
        case display_list_op::kLoadTlut:
            // Entries are two bytes and the field is the count less one: 255 gives 512 bytes.
            recorder.addTexture(image.address, ((c.w1 >> 14) & 0x3FF) * 2 + 2);
            break;
        case display_list_op::kLoadBlock: recorder.addTexture(image.address, load_block_bytes(image, c.w1)); break;
        case display_list_op::kLoadTile: record_load_tile(recorder, image, c.w0, c.w1); break;
        default: break;
        }
    }
    // Sizes are final only now, since add() may have grown a range after it was first stored.
    for (DisplayListRange& range : ranges) range.hash = hash_display_list_range(rdram, range.address, range.size);
}

// Only the first kKeptRanges changed ranges are kept, but the counts and bytes go on past that.
// Memory recorded twice, such as a texture loaded again later, is counted twice.
DisplayListRaceResult check_display_list_races(const uint8_t* rdram, const std::vector<DisplayListRange>& ranges) {
    DisplayListRaceResult result;
    for (const DisplayListRange& range : ranges) {
        if (hash_display_list_range(rdram, range.address, range.size) == range.hash) continue;
        if (result.firstChanged.size() < DisplayListRaceResult::kKeptRanges) result.firstChanged.push_back(range);
        result.changedByKind[static_cast<size_t>(range.kind)]++;
        result.changedBytes += range.size;
    }
    return result;
}
