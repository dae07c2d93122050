/*
 * Keeps one ROM image for the whole process and copies ranges of it into guest memory. Both ranges
 * of a copy are checked before the first byte moves.
 */
#include "runtime/src/rom_image.h"

#include <utility>

#include "guestos/src/rdram.h"
#include "runtime/src/dma_bounds.h"

namespace runtime {

namespace {
std::vector<uint8_t>& rom_image() {
    static std::vector<uint8_t> image;
    return image;
}
} // namespace

// Spans handed out by get_rom before this call must not be used after it.
void set_rom_contents(std::vector<uint8_t>&& rom) {
    rom_image() = std::move(rom);
}

std::span<const uint8_t> get_rom() { return rom_image(); }

void copy_rom_to_rdram(uint8_t* rdram, uint32_t guest_address, uint32_t cartridge_address, uint32_t length) {
    copy_rom_range("ROM copy", rdram, guest_address, cartridge_address, length);
}

void copy_rom_range(const char* what, uint8_t* rdram, uint32_t guest_address, uint32_t cartridge_address,
                    uint32_t length) {
    const std::vector<uint8_t>& rom = rom_image();
    require_rdram_range(what, guest_address, length);
    require_rom_range(what, cartridge_address, length, rom.size());
    // Both ranges were checked as wholes, so the offsets below neither wrap nor leave them.
    const uint8_t* source = rom.data() + (cartridge_address - 0x10000000u);
    const uint32_t first = guestos::rdram_offset(guest_address);
    for (uint32_t i = 0; i < length; ++i) {
        // Bytes sit reversed within each 4-byte word of rdram: offsets 0, 1, 2, 3 land at 3, 2, 1,
        // 0.
        rdram[(first + i) ^ 3u] = source[i];
    }
}

} // namespace runtime
