// Reading one guest pixel from a RAM image held in a formatted buffer of the image's pixel size
// (R8_UINT for 4- and 8-bit pixels, R16_UINT, R32_UINT), in the guest's byte order.

#ifndef RO64_GUEST_IMAGE_HLSLI
#define RO64_GUEST_IMAGE_HLSLI

#include "ro64/shaders/programs/guest_pixels.hlsli"

// Pixel `index` of the image, row after row, as a host-order value.
uint loadGuestPixel(Buffer<uint> image, uint index, uint siz) {
    if (siz == 0) {
        // Two pixels a byte, the first in the high nibble.
        const uint pair = image[index >> 1];
        return (index & 1) != 0 ? (pair & 0xF) : (pair >> 4);
    }
    return EndianSwapUINT(image[index], siz);
}

#endif
