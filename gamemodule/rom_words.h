// Reading guest words out of a big-endian (.z64 order) ROM image.
#pragma once

#include <cstdint>
#include <span>

namespace gamemodule {

// True when the four bytes of the word at the guest address lie inside the image.
bool rom_word_in_image(std::span<const uint8_t> image, uint32_t address);

// The big-endian word at the guest address; 0 when it does not lie wholly inside the image
// (every address below the section start wraps to a huge offset and reads as 0).
uint32_t read_rom_word(std::span<const uint8_t> image, uint32_t address);

}  // namespace gamemodule
