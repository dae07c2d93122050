// A made-up ROM image for tests: the N64 header word in native order and pseudo-random
// content from the seed, 12 MiB unless another size is asked for.
#pragma once

#include "frontend/src/rom/rom_verify.h"

#include <cstddef>
#include <cstdint>
#include <random>
#include <vector>

inline std::vector<uint8_t> synthetic_rom(uint32_t seed, size_t size = rom_image_size) {
    std::vector<uint8_t> image(size);
    std::mt19937 random(seed);
    for (size_t i = 0; i + 4 <= size; i += 4) {
        const uint32_t v = random();
        image[i] = uint8_t(v >> 24);
        image[i + 1] = uint8_t(v >> 16);
        image[i + 2] = uint8_t(v >> 8);
        image[i + 3] = uint8_t(v);
    }
    const uint8_t header[4] = {0x80, 0x37, 0x12, 0x40};
    for (size_t i = 0; i < 4 && i < size; ++i) image[i] = header[i];
    return image;
}
