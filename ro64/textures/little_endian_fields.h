// Little-endian fields of the files that packs hold (zip records, DDS headers, the low-mip
// cache), and the range check that every read of such a file goes through.
#pragma once

#include <cstdint>
#include <cstring>
#include <span>

namespace RO64 {

// Whether [offset, offset + length) lies inside bytes, without overflowing.
inline bool fits(std::span<const uint8_t> bytes, uint64_t offset, uint64_t length) {
    return offset <= bytes.size() && length <= bytes.size() - offset;
}

// The readers expect the caller to have checked the range with fits.
template <typename T>
T readLittleEndian(std::span<const uint8_t> bytes, uint64_t offset) {
    T value;
    std::memcpy(&value, bytes.data() + offset, sizeof value);
    return value; // this program runs on little-endian hosts only
}
inline uint16_t readU16(std::span<const uint8_t> bytes, uint64_t at) { return readLittleEndian<uint16_t>(bytes, at); }
inline uint32_t readU32(std::span<const uint8_t> bytes, uint64_t at) { return readLittleEndian<uint32_t>(bytes, at); }
inline uint64_t readU64(std::span<const uint8_t> bytes, uint64_t at) { return readLittleEndian<uint64_t>(bytes, at); }

} // namespace RO64
