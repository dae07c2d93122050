// The tile record that the shaders sample TMEM and tile copies with: one per call tile,
// sixteen 32-bit fields.
#pragma once

#include <cstdint>

namespace RO64 {

struct RDPTile {
    uint32_t fmt = 0;
    uint32_t siz = 0;
    uint32_t stride = 0;   // bytes per TMEM line
    uint32_t address = 0;  // TMEM byte address
    uint32_t palette = 0;
    uint32_t masks = 0;    // 1 << mask, 0 without a mask
    uint32_t maskt = 0;
    float shifts = 1.0f;   // the scale of the shift value
    float shiftt = 1.0f;
    float uls = 0.0f;      // the 10.2 coordinates, not divided
    float ult = 0.0f;
    float lrs = 0.0f;
    float lrt = 0.0f;
    uint32_t cms = 0;      // | 2 (clamp) when the axis has no mask
    uint32_t cmt = 0;
    // 0: the shader emulates the sampling; 1 to 9: a native sampler, 3 × class of S + class
    // of T + 1, a class being 0 wrap, 1 mirror, 2 clamp.
    uint32_t nativeSampler = 0;
};

static_assert(sizeof(RDPTile) == 64, "the shaders read 64-byte tile records");

// 2^-shift for shifts 0 to 10; shifts 11 to 15 shift left, by 5 down to 1.
float tileShiftScale(uint8_t shift);

} // namespace RO64
