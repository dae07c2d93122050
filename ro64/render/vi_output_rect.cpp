/*
 * Fits the VI image into the window and tells whether its texels then land on whole window pixels.
 * The first function scales the image about the window's centre and gives a float viewport with a
 * rounded scissor; the second takes such a viewport with the image's size in texels. Neither keeps
 * state between calls.
 */
#include "ro64/render/vi_output_rect.h"

#include <cmath>

namespace RO64 {

VIOutputRect computeOutputRect(uint32_t windowWidth, uint32_t windowHeight, const VIRegisterSnapshot& vi,
                               float2 resolutionScale, uint32_t downsampleDivisor, bool removeBlackBorders) {
    float2 source = {320.0f, 240.0f};
    if (removeBlackBorders) {
        const VIFramebufferSize size = vi.fbDimensions();
        source = {float(size.width), float(size.height)};
    }
    // A divisor of 0 counts as 1, which keeps the image size finite.
    const float divisor = float(downsampleDivisor != 0 ? downsampleDivisor : 1);
    const float2 image = {source.x * resolutionScale.x / divisor, source.y * resolutionScale.y / divisor};
    const float2 window = {float(windowWidth), float(windowHeight)};
    VIOutputRect rect;
    // Written as a negated test so that a NaN size is refused too. Past it, none of the divisions
    // below has a zero divisor.
    if (!(image.x > 0.0f && image.y > 0.0f && window.x > 0.0f && window.y > 0.0f)) {
        rect.viewport = {0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f};
        return rect;
    }

    // Fit the height when the image is narrower than the window, else the width.
    const float k = image.x / image.y < window.x / window.y ? window.y / image.y : window.x / image.x;
    // The frame's corners (0, 0) and `source`, in window pixels around the window's centre.
    const float2 first = {(0.0f - image.x / 2.0f) * k + window.x / 2.0f, (0.0f - image.y / 2.0f) * k + window.y / 2.0f};
    const float2 second = {(image.x - image.x / 2.0f) * k + window.x / 2.0f,
                           (image.y - image.y / 2.0f) * k + window.y / 2.0f};
    // A 640 × 480 image in a 1920 × 1080 window has the narrower ratio, so k is 1080 / 480 = 2.25.
    // The left edge is -320 * 2.25 + 960 = 240 and the viewport is 1440 × 1080.
    rect.viewport = {first.x, first.y, second.x - first.x, second.y - first.y, 0.0f, 1.0f};
    rect.scissor = {int32_t(std::lround(first.x)), int32_t(std::lround(first.y)), int32_t(std::lround(second.x)),
                    int32_t(std::lround(second.y))};
    return rect;
}

bool mapsTexelsToWholePixels(const rhi::RenderViewport& viewport, float2 videoResolution) {
    const auto whole = [](float value) { return value == std::floor(value); };
    // 1280 pixels for 640 texels pass with 2 each; 1440 fail with 2.25. The closing product
    // catches a quotient that only float rounding made whole.
    const auto wholeMultiple = [&](float pixels, float texels) {
        return texels >= 1.0f && pixels >= texels && whole(texels) && whole(pixels / texels) &&
               pixels == std::floor(pixels / texels) * texels;
    };
    return whole(viewport.x) && whole(viewport.y) && wholeMultiple(viewport.width, videoResolution.x) &&
           wholeMultiple(viewport.height, videoResolution.y);
}

} // namespace RO64
