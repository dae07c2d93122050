/*
 * Checks and copies guest ranges in host memory that holds each 32-bit word byte-swapped.
 * guestRangeValid rounds a range out to whole words and gates the other three functions. The
 * rounding matters because a byte's swapped place can lie outside the range asked for.
 */
#include "ro64/hle/framebuffers/guest_memory.h"

#include <cstring>

namespace RO64 {

bool guestRangeValid(size_t rdramSize, uint64_t address, uint64_t length) {
    const uint64_t first = address & ~uint64_t(3);
    const uint64_t end = (address + length + 3) & ~uint64_t(3);
    // Addresses hold at most 32 bits and lengths far less, so the sums cannot wrap.
    return address <= UINT32_MAX && length <= UINT32_MAX && first <= end && end <= rdramSize;
}

std::span<const uint8_t> guestRange(std::span<const uint8_t> rdram, uint64_t address, uint64_t length) {
    if (!guestRangeValid(rdram.size(), address, length)) {
        return {};
    }
    const uint64_t first = address & ~uint64_t(3);
    const uint64_t end = (address + length + 3) & ~uint64_t(3);
    // The span starts at the rounded address: for address 6 and length 4 it covers 4 to 12, and
    // guest byte 6 is at index 1.
    return rdram.subspan(first, end - first);
}

bool readN64Bytes(std::span<const uint8_t> rdram, uint64_t address, uint8_t* out, uint64_t length) {
    if (!guestRangeValid(rdram.size(), address, length)) {
        return false;
    }
    if (((address | length) & 3) == 0) {
        // Whole words: one swap each.
        for (uint64_t i = 0; i < length; i += 4) {
            uint32_t word;
            std::memcpy(&word, rdram.data() + address + i, 4);
            word = __builtin_bswap32(word);
            std::memcpy(out + i, &word, 4);
        }
        return true;
    }
    for (uint64_t i = 0; i < length; i++) {
        out[i] = rdram[(address + i) ^ 3];
    }
    return true;
}

bool writeN64Bytes(std::span<uint8_t> rdram, uint64_t address, const uint8_t* bytes, uint64_t length) {
    if (!guestRangeValid(rdram.size(), address, length)) {
        return false;
    }
    for (uint64_t i = 0; i < length; i++) {
        // XOR 3 mirrors the place within the word: guest byte 5 lands at 6, and bytes outside the
        // range stay untouched.
        rdram[(address + i) ^ 3] = bytes[i];
    }
    return true;
}

} // namespace RO64
