// Guest memory as the runtime sees it: one block in which a guest address lies at the
// offset given by its low 29 bits. 32-bit words are kept in host byte order, so a guest
// byte is addressed with the offset XOR 3 and a guest halfword with the offset XOR 2.
#pragma once

#include <cstdint>
#include <cstring>

namespace guestos {

constexpr uint32_t rdram_offset(uint32_t guest_address) { return guest_address & 0x1FFFFFFFu; }

// 0x80000000 to 0xBFFFFFFF (the cached and uncached windows) map to their low 29 bits; all
// other addresses are returned unchanged.
constexpr uint32_t virtual_to_physical(uint32_t address) {
    return address >= 0x80000000u && address <= 0xBFFFFFFFu ? address & 0x1FFFFFFFu : address;
}

inline uint8_t* rdram_pointer(uint8_t* rdram, uint32_t guest_address) {
    return rdram + rdram_offset(guest_address);
}

inline uint32_t load_u32(const uint8_t* rdram, uint32_t address) {
    uint32_t v;
    std::memcpy(&v, rdram + rdram_offset(address), 4);
    return v;
}

inline void store_u32(uint8_t* rdram, uint32_t address, uint32_t value) {
    std::memcpy(rdram + rdram_offset(address), &value, 4);
}

inline int32_t load_s32(const uint8_t* rdram, uint32_t address) {
    return static_cast<int32_t>(load_u32(rdram, address));
}

inline uint16_t load_u16(const uint8_t* rdram, uint32_t address) {
    uint16_t v;
    std::memcpy(&v, rdram + rdram_offset(address ^ 2u), 2);
    return v;
}

inline void store_u16(uint8_t* rdram, uint32_t address, uint16_t value) {
    std::memcpy(rdram + rdram_offset(address ^ 2u), &value, 2);
}

inline uint8_t load_u8(const uint8_t* rdram, uint32_t address) {
    return rdram[rdram_offset(address ^ 3u)];
}

inline void store_u8(uint8_t* rdram, uint32_t address, uint8_t value) {
    rdram[rdram_offset(address ^ 3u)] = value;
}

// A host-order 64-bit value kept at a guest address (runtime-private record fields).
inline uint64_t load_host_u64(const uint8_t* rdram, uint32_t address) {
    uint64_t v;
    std::memcpy(&v, rdram + rdram_offset(address), 8);
    return v;
}

inline void store_host_u64(uint8_t* rdram, uint32_t address, uint64_t value) {
    std::memcpy(rdram + rdram_offset(address), &value, 8);
}

} // namespace guestos
