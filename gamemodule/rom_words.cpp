#include "gamemodule/rom_words.h"

#include "gamemodule/code_section.h"

namespace gamemodule {

namespace {

// The subtraction wraps in 32 bits; the added section offset does not.
uint64_t image_offset(uint32_t address) {
    return uint64_t(uint32_t(address - section_vram)) + section_rom_offset;
}

}  // namespace

bool rom_word_in_image(std::span<const uint8_t> image, uint32_t address) {
    return image_offset(address) + 4 <= image.size();
}

uint32_t read_rom_word(std::span<const uint8_t> image, uint32_t address) {
    uint64_t off = image_offset(address);
    if (off + 4 > image.size()) return 0;
    return (uint32_t(image[off]) << 24) | (uint32_t(image[off + 1]) << 16) |
           (uint32_t(image[off + 2]) << 8) | uint32_t(image[off + 3]);
}

}  // namespace gamemodule
