// The push constants of the fixed image passes: scaling and resampling, the luminance histogram
// and its average, and the VI output. The programs read these layouts, so they are fixed.
#pragma once

#include <cstdint>

namespace RO64 {

// Bicubic scaling of an input image to the output's size.
struct BicubicCB {
    uint32_t inputResolution[2] = {0, 0};
    uint32_t outputResolution[2] = {0, 0};
};
static_assert(sizeof(BicubicCB) == 16);

// Resampling to textureSize; texelSize is 1 / textureSize.
struct TextureCB {
    uint32_t textureSize[2] = {0, 0};
    float texelSize[2] = {0.0f, 0.0f};
};
static_assert(sizeof(TextureCB) == 16);

// The VI image: the framebuffer's size at the output scale, the texture's size, and the gamma
// exponent (1 / 2.2 with the VI's gamma on, else 1).
struct VideoInterfaceCB {
    float videoResolution[2] = {0.0f, 0.0f};
    float textureResolution[2] = {0.0f, 0.0f};
    float gamma = 1.0f;
};
static_assert(sizeof(VideoInterfaceCB) == 20);

// The luminance histogram's 256 bins span log2 luminance from minLuminance over the range.
struct LuminanceHistogramCB {
    uint32_t inputWidth = 0;
    uint32_t inputHeight = 0;
    float minLuminance = 0.0f;
    float oneOverLuminanceRange = 1.0f;
};
static_assert(sizeof(LuminanceHistogramCB) == 16);

// The histogram's average, adapted by 1 - e^(-timeDelta × tau) towards the new value.
struct HistogramAverageCB {
    uint32_t pixelCount = 0;
    float minLuminance = 0.0f;
    float luminanceRange = 1.0f;
    float timeDelta = 0.0f;
    float tau = 0.0f;
};
static_assert(sizeof(HistogramAverageCB) == 20);

struct HistogramSetCB {
    float luminanceValue = 0.0f;
};
static_assert(sizeof(HistogramSetCB) == 4);

} // namespace RO64
