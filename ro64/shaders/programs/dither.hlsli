// The RDP's colour dithering when it writes 16-bit pixels: a value from 0 to 7 per pixel, from the
// magic-square or the Bayer 4 × 4 pattern, or from noise. Modes are the other mode's RGB dither
// field: 0 magic square, 1 Bayer, 2 noise, 3 none.

#ifndef RO64_DITHER_HLSLI
#define RO64_DITHER_HLSLI

static const uint DitherMagicSquare = 0;
static const uint DitherBayer = 1;
static const uint DitherNoise = 2;

static const uint DitherPatternMagicSquare[16] = {0, 6, 1, 7, 4, 2, 5, 3, 3, 5, 2, 4, 7, 1, 6, 0};
static const uint DitherPatternBayer[16] = {0, 4, 1, 5, 6, 2, 7, 3, 1, 5, 0, 4, 7, 3, 6, 2};

// A well-mixed 32-bit value from two (16 rounds of the TEA block cipher), so that neighbouring
// pixels and neighbouring seeds give unrelated noise.
uint initRand(uint value0, uint value1) {
    uint v0 = value0;
    uint v1 = value1;
    uint sum = 0;
    [unroll]
    for (uint round = 0; round < 16; round++) {
        sum += 0x9E3779B9u;
        v0 += ((v1 << 4) + 0xA341316Cu) ^ (v1 + sum) ^ ((v1 >> 5) + 0xC8013EA4u);
        v1 += ((v0 << 4) + 0xAD90777Du) ^ (v0 + sum) ^ ((v0 >> 5) + 0x7E95761Eu);
    }
    return v0;
}

uint DitherPatternIndex(uint2 pixel) {
    return ((pixel.y & 3) << 2) | (pixel.x & 3);
}

// The value added to each 8-bit channel at this pixel; `seed` varies the noise between images.
uint DitherPatternValue(uint pattern, uint2 pixel, uint seed) {
    switch (pattern) {
    case DitherMagicSquare:
        return DitherPatternMagicSquare[DitherPatternIndex(pixel)];
    case DitherBayer:
        return DitherPatternBayer[DitherPatternIndex(pixel)];
    case DitherNoise:
        return initRand(seed, (pixel.y << 16) ^ pixel.x) & 7;
    default:
        return 0;
    }
}

#endif
