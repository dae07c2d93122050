// Reading guest memory as the program holds it: 32-bit words in host order, so that the
// halfword at a guest address lies at the address XOR 2 and a byte at the address XOR 3.
// Offsets are RDRAM offsets (a guest address's low 29 bits).
#pragma once

#include <cstdint>
#include <cstring>

inline uint32_t rdram_word(const uint8_t* rdram, uint32_t offset) {
    uint32_t word;
    std::memcpy(&word, rdram + (offset & ~3u), sizeof word);
    return word;
}

inline uint16_t rdram_half(const uint8_t* rdram, uint32_t offset) {
    uint16_t half;
    std::memcpy(&half, rdram + ((offset & ~1u) ^ 2u), sizeof half);
    return half;
}

inline int16_t rdram_signed_half(const uint8_t* rdram, uint32_t offset) {
    return static_cast<int16_t>(rdram_half(rdram, offset));
}

inline uint8_t rdram_byte(const uint8_t* rdram, uint32_t offset) { return rdram[offset ^ 3u]; }

constexpr uint32_t rdram_offset(uint32_t guest_address) { return guest_address & 0x1FFFFFFFu; }
