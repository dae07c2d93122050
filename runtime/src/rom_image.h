// The verified ROM image, held in the cartridge's byte order, and copies from it into
// guest memory in guest byte order.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace runtime {

// Takes over the verified ROM bytes; the previous contents are freed. Called by main
// before the game starts; the image is not changed afterwards.
void set_rom_contents(std::vector<uint8_t>&& rom);

// The ROM image (empty before set_rom_contents).
std::span<const uint8_t> get_rom();

// For i below `length`: guest byte (guest_address + i) = ROM byte
// (cartridge_address - 0x10000000 + i). A range outside guest memory or outside the
// image is a "FAIL: " line naming the transfer ("ROM copy"); nothing is copied then.
void copy_rom_to_rdram(uint8_t* rdram, uint32_t guest_address, uint32_t cartridge_address, uint32_t length);

// The same copy, its failure line naming the transfer `what`.
void copy_rom_range(const char* what, uint8_t* rdram, uint32_t guest_address, uint32_t cartridge_address,
                    uint32_t length);

} // namespace runtime
