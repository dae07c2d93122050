/*
 * Turns the bytes of an image into a texture, choosing the decoder by the first four bytes and not
 * by a file name. DDS data is handed over whole, while a PNG is first decoded to RGBA8 pixels.
 */
#include "ro64/textures/replacement_image_loader.h"

#include <algorithm>
#include <array>

#include "ro64/textures/dds_texture_loader.h"
#include "ro64/textures/png_image.h"

namespace RO64 {

namespace {

// The size is tested first, so data shorter than four bytes matches nothing and is not read past
// its end.
bool startsWith(std::span<const uint8_t> bytes, const std::array<uint8_t, 4>& signature) {
    return bytes.size() >= signature.size() && std::equal(signature.begin(), signature.end(), bytes.begin());
}

constexpr std::array<uint8_t, 4> DDSSignature = {'D', 'D', 'S', ' '};
constexpr std::array<uint8_t, 4> PNGSignature = {0x89, 'P', 'N', 'G'};

} // namespace

std::unique_ptr<CachedTexture> loadTextureFromBytes(rhi::RenderDevice* device, rhi::RenderCommandList* commandList,
                                                    std::span<const uint8_t> bytes,
                                                    StagingBuffer& uploadBuffer) {
    auto texture = std::make_unique<CachedTexture>();
    if (startsWith(bytes, DDSSignature)) {
        if (loadTextureFromDDS(*texture, device, commandList, bytes, uploadBuffer)) {
            return texture;
        }
    } else if (startsWith(bytes, PNGSignature)) {
        const std::optional<RGBA8Image> image = decodePNG(bytes);
        // Rows are tightly packed at four bytes a pixel: a width of 256 gives a pitch of 1024
        // bytes.
        if (image.has_value() && texture->uploadRGBA8(device, commandList, image->pixels.get(), image->width,
                                                      image->height, image->width * 4, uploadBuffer)) {
            return texture;
        }
    }
    // A known signature whose data fails to load also ends here; the other decoder is not tried.
    return nullptr;
}

} // namespace RO64
