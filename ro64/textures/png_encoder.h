// PNG files of 8-bit RGBA pixels, as texture dumps write them.
#pragma once

#include <cstdint>
#include <vector>

namespace RO64 {

// The PNG file of width × height texels given as rows of 4-byte RGBA texels, top row first;
// empty when the encoder fails.
std::vector<uint8_t> encodePNG(const uint8_t* rgba, uint32_t width, uint32_t height);

} // namespace RO64
