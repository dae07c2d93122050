// Framebuffer bytes in guest memory (RDRAM): ranges checked against the memory's size, and
// copies between RDRAM and N64 byte order.
//
// RDRAM keeps 32-bit words in host order, so the guest byte at address a lies at host offset
// a XOR 3. Framebuffer addresses come from display lists and VI registers and may be
// anything up to 31 bits, so every range is checked before it is touched.
#pragma once

#include <cstdint>
#include <span>

namespace RO64 {

// The guest bytes [address, address + length) as they lie in host memory, or an empty span
// when any of them is outside guest memory. The span covers the whole 32-bit words the
// range touches, since byte-order copies reach into them.
std::span<const uint8_t> guestRange(std::span<const uint8_t> rdram, uint64_t address, uint64_t length);

// True when [address, address + length) lies inside guest memory, counted in whole words.
bool guestRangeValid(size_t rdramSize, uint64_t address, uint64_t length);

// Copies `length` guest bytes starting at `address` into `out` in N64 byte order; false,
// copying nothing, when the range is outside guest memory.
bool readN64Bytes(std::span<const uint8_t> rdram, uint64_t address, uint8_t* out, uint64_t length);

// Writes `length` bytes in N64 byte order into guest memory at `address`: whole words are
// byte-swapped, and the bytes of a partial word are merged into the word at their swapped
// positions. False, writing nothing, when the range is outside guest memory.
bool writeN64Bytes(std::span<uint8_t> rdram, uint64_t address, const uint8_t* bytes, uint64_t length);

} // namespace RO64
