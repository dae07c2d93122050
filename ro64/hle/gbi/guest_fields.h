// Fields of records copied raw from guest memory: the big-endian values that the N64 sees,
// read at their host-order positions.
#pragma once

#include <cstdint>
#include <cstring>

namespace RO64 {

// Guest memory keeps 32-bit words in host order, so the byte at big-endian offset o of a
// word-aligned record lies at o XOR 3 and the halfword at o XOR 2.
inline uint8_t guestByte(const uint8_t* record, uint32_t offset) { return record[offset ^ 3u]; }

inline uint16_t guestHalf(const uint8_t* record, uint32_t offset) {
    uint16_t value;
    std::memcpy(&value, record + (offset ^ 2u), sizeof(value));
    return value;
}

inline uint32_t guestWord(const uint8_t* record, uint32_t offset) {
    uint32_t value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

inline float guestFloat(const uint8_t* record, uint32_t offset) {
    float value;
    std::memcpy(&value, record + offset, sizeof(value));
    return value;
}

} // namespace RO64
