// Where the game's code section lies in the ROM image and in guest memory.
#pragma once

#include <cstdint>

namespace gamemodule {

inline constexpr uint32_t section_rom_offset = 0x1000;
inline constexpr uint32_t section_vram = 0x80000400;
inline constexpr uint32_t section_size = 0xA3480;
// Instructions live below this address, data from here to the section's end.
inline constexpr uint32_t code_region_end = 0x800780B0;
inline constexpr uint32_t section_end = section_vram + section_size;  // 0x800A3880
// An image must hold the whole section.
inline constexpr uint32_t min_image_size = section_rom_offset + section_size;  // 0xA4480

constexpr bool in_code_region(uint32_t address) {
    return address >= section_vram && address < code_region_end;
}

constexpr bool in_data_region(uint32_t address) {
    return address >= code_region_end && address < section_end;
}

}  // namespace gamemodule
