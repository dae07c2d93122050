// Where the game keeps what the widescreen hooks read, and the bounds check for records
// at guest addresses that come from guest registers or guest memory.
#pragma once

#include <cstdint>

// The game's display-list write pointer and its camera x (guest words).
constexpr uint32_t kDisplayListPointerAddress = 0x800C4338u;
constexpr uint32_t kCameraXAddress = 0x8015D470u;

// The game's RDRAM; guest memory above it belongs to the program (the rewritten lists).
constexpr uint32_t kGameRdramSize = 0x800000u;

// Whether `size` bytes from the guest address lie inside the game's RDRAM.
constexpr bool guest_record_in_rdram(uint32_t address, uint32_t size) {
    const uint32_t offset = address & 0x1FFFFFFFu;
    return offset <= kGameRdramSize && size <= kGameRdramSize - offset;
}
