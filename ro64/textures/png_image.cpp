#include "ro64/textures/png_image.h"

#include <climits>

// The project's own build of the decoder, PNG only, with the replacement-image size limit:
// the library's default allows 2^24 texels a side. Its symbols stay in this file.
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_STATIC
#define STBI_ONLY_PNG
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MAX_DIMENSIONS 16384
#include <stb/stb_image.h>

namespace RO64 {

void DecodedPixelsDeleter::operator()(uint8_t* pixels) const { stbi_image_free(pixels); }

std::optional<RGBA8Image> decodePNG(std::span<const uint8_t> bytes) {
    if (bytes.size() > size_t(INT_MAX)) {
        return std::nullopt;
    }
    int width = 0;
    int height = 0;
    int channels = 0;
    stbi_uc* pixels = stbi_load_from_memory(bytes.data(), int(bytes.size()), &width, &height, &channels, 4);
    if (pixels == nullptr) {
        return std::nullopt;
    }
    RGBA8Image image;
    image.width = uint32_t(width);
    image.height = uint32_t(height);
    image.pixels.reset(pixels);
    return image;
}

} // namespace RO64
