// Range checks for transfers between guest memory, the ROM image and the PIF RAM: a
// transfer that would reach outside committed guest memory or outside the ROM image ends
// the process with a "FAIL: " line before a single byte moves.
#pragma once

#include <cstddef>
#include <cstdint>

namespace runtime {

// True when `length` bytes from guest address `address` lie inside committed guest memory.
bool rdram_range_ok(uint32_t address, uint64_t length);

// Fails with "FAIL: <what> of 0x<length> bytes at guest address 0x<address> reaches past
// guest memory" when the range is not inside committed guest memory.
void require_rdram_range(const char* what, uint32_t address, uint64_t length);

// Fails with "FAIL: <what> of 0x<length> bytes from cartridge address 0x<address> reaches
// outside the ROM image (0x<size> bytes)" unless the whole range lies inside the image,
// which starts at cartridge address 0x10000000.
void require_rom_range(const char* what, uint32_t cartridge_address, uint64_t length, size_t rom_size);

} // namespace runtime
