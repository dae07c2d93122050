/*
 * Encodes RGBA texels into a PNG in memory: the encoder passes its output to a callback that
 * appends it to the returned vector.
 */
#include "ro64/textures/png_encoder.h"

#include <climits>

// The project's own build of the encoder; its symbols stay in this file.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#define STBI_WRITE_NO_STDIO
#include <stb/stb_image_write.h>

namespace RO64 {

std::vector<uint8_t> encodePNG(const uint8_t* rgba, uint32_t width, uint32_t height) {
    std::vector<uint8_t> file;
    // The encoder takes int sizes and an int stride, so width stops at 2147483647 / 4 = 536870911,
    // where width * 4 still fits.
    if (width == 0 || height == 0 || width > uint32_t(INT_MAX) / 4 || height > uint32_t(INT_MAX)) {
        return file;
    }
    const int written = stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* out = static_cast<std::vector<uint8_t>*>(context);
            const auto* bytes = static_cast<const uint8_t*>(data);
            out->insert(out->end(), bytes, bytes + size);
        },
        &file, int(width), int(height), 4, rgba, int(width * 4));
    // Drops any output that came before the failure.
    if (written == 0) {
        file.clear();
    }
    return file;
}

} // namespace RO64
