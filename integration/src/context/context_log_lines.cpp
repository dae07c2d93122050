/*
 * Formats the renderer context's log lines in fixed stack buffers and returns each as a string,
 * leaving the printing to the caller. The game's figures are read as halfwords of guest memory,
 * through small helpers that first turn a guest address into an offset. Nothing is kept between
 * calls, so counts and totals come in as arguments.
 */
#include "integration/src/context/context_log_lines.h"

#include "integration/src/rdram_reads.h"

#include <algorithm>
#include <cstdio>

namespace {

constexpr uint32_t kGameModeAddress = 0x800A71C4;
constexpr uint32_t kPeriodAddress = 0x800A6662;
constexpr uint32_t kScoreAddresses[2] = {0x800A6688, 0x800A668A};
constexpr uint32_t kPlayerStatsAddress = 0x800A6D78;
constexpr uint32_t kPlayerStatsStride = 32;
constexpr uint32_t kFireAddress = 0x800A6EB0;

const char* device_type_name(rhi::RenderDeviceType type) {
    // Indexed by the numeric value of the type, so the order must follow the enumerators. The
    // bound 5 below is the table's length and must grow with it.
    static const char* const names[] = {"unknown", "integrated", "discrete", "virtual", "cpu"};
    const auto index = static_cast<uint32_t>(type);
    return index < 5 ? names[index] : "?";
}

uint16_t game_half(const uint8_t* rdram, uint32_t address) { return rdram_half(rdram, rdram_offset(address)); }
int16_t game_signed_half(const uint8_t* rdram, uint32_t address) {
    return rdram_signed_half(rdram, rdram_offset(address));
}

// Per player: points, shots and the third counter of its record.
std::string player_stats(const uint8_t* rdram) {
    char text[96];
    size_t used = 0;
    // snprintf returns the length it wanted to write, which may exceed the room left. Testing used
    // first keeps the subtraction below from wrapping round.
    for (uint32_t i = 0; i < 4 && used < sizeof text; i++) {
        // Player 2, for example, has its record at 0x800A6D78 + 64 = 0x800A6DB8.
        const uint32_t record = kPlayerStatsAddress + kPlayerStatsStride * i;
        // Points and shots are each the sum of two halfwords, added as 32-bit values: 40000 +
        // 30000 prints 70000 and does not wrap. The longest text for four players is 79
        // characters, which fits the buffer.
        const int n = std::snprintf(text + used, sizeof text - used, "%s%u/%u/%u", i == 0 ? "" : ",",
                                    unsigned{game_half(rdram, record + 2)} + game_half(rdram, record + 6),
                                    unsigned{game_half(rdram, record + 0)} + game_half(rdram, record + 4),
                                    unsigned{game_half(rdram, record + 24)});
        if (n < 0) break;
        used += static_cast<size_t>(n);
    }
    // The last byte of the buffer belongs to the terminator, so the length is capped one below its
    // size.
    return std::string(text, std::min(used, sizeof text - 1));
}

} // namespace

std::string gpu_line(const rhi::RenderDeviceDescription& d, const rhi::RenderDeviceCapabilities& c,
                     uint32_t swap_texture_count) {
    char line[512];
    // The shift by 20 turns bytes into whole mebibytes, rounding down: 8589934592 prints as 8192.
    std::snprintf(line, sizeof line,
                  "GPU device=\"%s\" type=%s vendor=0x%X driver=%llu vram_mb=%llu present_wait=%d display_timing=%d "
                  "swap_textures=%u\n",
                  d.name.c_str(), device_type_name(d.type), d.vendor, static_cast<unsigned long long>(d.driverVersion),
                  static_cast<unsigned long long>(d.dedicatedVideoMemory >> 20), c.presentWait ? 1 : 0,
                  c.displayTiming ? 1 : 0, swap_texture_count);
    return line;
}

// Lists 1 to 20 are due, 21 to 99 are not, then 100, 200 and so on.
bool race_line_due(uint32_t race_list_count) { return race_list_count <= 20 || race_list_count % 100 == 0; }

std::string race_line(uint32_t display_list_count, uint32_t race_list_count, const DisplayListRaceResult& r,
                      size_t recorded_ranges) {
    // Starts empty, so that without ranges the line simply ends after "at".
    char where[128] = "";
    size_t used = 0;
    for (const DisplayListRange& range : r.firstChanged) {
        const int n = std::snprintf(where + used, sizeof where - used, " %c@%06X+%u", range_kind_letter(range.kind),
                                    range.address, range.size);
        // Stops at the first entry that does not fit, before used can pass the buffer size. The
        // part of that entry already written stays at the end of the text.
        if (n < 0 || used + static_cast<size_t>(n) >= sizeof where) break;
        used += static_cast<size_t>(n);
    }
    char line[384];
    std::snprintf(line, sizeof line,
                  "DLRACE dl=%u lists=%u changed cmd=%u mtx=%u vtx=%u tex=%u other=%u bytes=%llu ranges=%zu at%s\n",
                  display_list_count, race_list_count, r.changedByKind[0], r.changedByKind[1], r.changedByKind[2],
                  r.changedByKind[3], r.changedByKind[4], static_cast<unsigned long long>(r.changedBytes),
                  recorded_ranges, where);
    return line;
}

// The sign is kept when widening: a stored 0xFFFF gives -1.
int32_t game_mode(const uint8_t* rdram) { return game_signed_half(rdram, kGameModeAddress); }

std::string progress_line(const ProgressFigures& f, const uint8_t* rdram) {
    char line[640];
    // Microseconds become rounded milliseconds, so 16667 prints as 17. The temporary stats string
    // lives until the call has returned, which keeps its c_str() valid.
    std::snprintf(line, sizeof line,
                  "PROGRESS vi=%u display_lists=%u origin=%08X hstart=%08X period=%d score=%d-%d polls=%u stats=%s "
                  "dl_ms=%.0f present_ms=%.0f swap_hz=%u fire=%X present_skips=%u dl_races=%u procs=%u/%u\n",
                  f.viCount, f.displayListCount, f.viOrigin, f.viHStart, game_signed_half(rdram, kPeriodAddress),
                  game_signed_half(rdram, kScoreAddresses[0]), game_signed_half(rdram, kScoreAddresses[1]),
                  f.pollCount, player_stats(rdram).c_str(), f.displayListMicros / 1000.0, f.presentMicros / 1000.0,
                  f.swapChainRefreshRate, unsigned{game_half(rdram, kFireAddress)}, f.presentSkips, f.raceListCount,
                  f.liveProcesses, f.peakProcesses);
    return line;
}
