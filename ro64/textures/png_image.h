// PNG replacement images decoded into 8-bit RGBA rows.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>

namespace RO64 {

// Frees the decoder's own pixel buffer, which is handed on without a copy.
struct DecodedPixelsDeleter {
    void operator()(uint8_t* pixels) const;
};

struct RGBA8Image {
    uint32_t width = 0;
    uint32_t height = 0;
    std::unique_ptr<uint8_t[], DecodedPixelsDeleter> pixels; // rows of width × 4 bytes, top row first
};

// Any PNG (palette, grey, 16-bit channels reduced to 8) as RGBA. Nothing for bytes that are
// no PNG, a damaged one, or one wider or taller than 16384 texels.
std::optional<RGBA8Image> decodePNG(std::span<const uint8_t> bytes);

} // namespace RO64
