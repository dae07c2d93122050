// The race check (--dl-check): the guest-memory ranges a display list reads, hashed before
// the list is processed and again after it, so that a change shows the game writing
// memory the renderer was still reading.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

enum class RangeKind : uint8_t { Commands = 0, Matrices = 1, Vertices = 2, Textures = 3, Other = 4 };
constexpr size_t kRangeKindCount = 5;

// "cmvto": the letter of each kind in the DLRACE line.
char range_kind_letter(RangeKind kind);

struct DisplayListRange {
    uint32_t address = 0; // RDRAM offset of the first byte
    uint32_t size = 0;
    RangeKind kind = RangeKind::Commands;
    uint64_t hash = 0;    // taken before processing
};

struct DisplayListRaceResult {
    static constexpr size_t kKeptRanges = 4;

    std::array<uint32_t, kRangeKindCount> changedByKind{};
    uint64_t changedBytes = 0;
    std::vector<DisplayListRange> firstChanged; // at most kKeptRanges, in recording order

    bool anyChanged() const { return !firstChanged.empty(); }
};

// The hash of a range's words as guest memory holds them, never reading past 8 MiB.
uint64_t hash_display_list_range(const uint8_t* rdram, uint32_t address, uint32_t size);

// Replaces `ranges` with what the list at `address` reads: its commands, matrices,
// vertices, texture loads and other moved memory, each hashed. `rdram` must be readable
// for 8 MiB plus a page.
void record_display_list_ranges(const uint8_t* rdram, uint32_t address, std::vector<DisplayListRange>& ranges);

// Hashes every range again and reports the ones that changed.
DisplayListRaceResult check_display_list_races(const uint8_t* rdram, const std::vector<DisplayListRange>& ranges);
