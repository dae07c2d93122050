/*
 * Turns the size of the game's picture, the user configuration and the swap chain into the scales,
 * aspect ratios and present rate of one workload. The game's aspect is settled first, because the
 * target aspect, the extended percentage and the final scale all derive from it. Nothing is kept
 * between calls.
 */
#include "ro64/render/workload_output.h"

#include <algorithm>

namespace RO64 {

WorkloadOutput computeOutputScale(VIFramebufferSize dims, const OutputInputs& inputs) {
    const UserConfiguration& config = *inputs.userConfig;
    const uint32_t W = inputs.swapChainWidth;
    const uint32_t H = inputs.swapChainHeight;
    WorkloadOutput out;

    // A width of 0 would make the aspect 0 and its scale infinite; it is no VI at all.
    uint32_t lines = 240;
    float a = 4.0f / 3.0f;
    if (dims.height != 0 && dims.width != 0) {
        // The floor of 60 lines keeps a tiny VI from producing a huge integer scale; the aspect
        // below still uses the real height.
        lines = std::max(dims.height, 60u);
        a = float(dims.width) / float(dims.height);
    }
    out.gameAspectRatio = a;

    float t = a;
    switch (config.aspectRatio) {
    case UserConfiguration::AspectRatio::Expand:
        // A window narrower than the game leaves the game's aspect in place.
        t = W != 0 && H != 0 ? std::max(a, float(W) / float(H)) : a;
        break;
    case UserConfiguration::AspectRatio::Manual:
        t = float(config.aspectTarget);
        break;
    default:
        break;
    }
    out.targetAspectRatio = t;

    switch (config.extAspectRatio) {
    case UserConfiguration::AspectRatio::Expand:
        out.extendedAspectPercentage = 1.0f;
        break;
    case UserConfiguration::AspectRatio::Manual: {
        out.extendedAspectPercentage = 0.0f;
        if (W != 0 && H != 0) {
            const float x = float(config.extAspectTarget) - a;
            const float y = t - a;
            if (x > 0.0f && y > 0.0f) {
                // With a 4:3 game, a 16:9 target and an extended target of 1.5, this is 0.167 /
                // 0.444, or 0.375.
                out.extendedAspectPercentage = std::clamp(x / y, 0.0f, 1.0f);
            }
        }
        break;
    }
    default:
        out.extendedAspectPercentage = 0.0f;
        break;
    }

    float multiplier = 1.0f;
    switch (config.resolution) {
    case UserConfiguration::Resolution::WindowIntegerScale:
        // Rounds up: 1080 rows over 240 lines give 5, not 4.5.
        multiplier = H != 0 ? float(std::max(1u, (H + lines - 1) / lines)) : 1.0f;
        break;
    case UserConfiguration::Resolution::Manual:
        multiplier = float(config.resolutionMultiplier);
        break;
    default:
        break;
    }

    out.aspectRatioScale = t / a;
    out.resolutionScale = {out.aspectRatioScale * multiplier, multiplier, 0.0f, 0.0f};
    out.downsampleMultiplier = uint32_t(std::max(1, config.downsampleMultiplier));

    switch (config.refreshRate) {
    case UserConfiguration::RefreshRate::Display:
        out.targetRate = inputs.displayRefreshRate;
        break;
    case UserConfiguration::RefreshRate::Manual:
        out.targetRate = uint32_t(std::max(0, config.refreshRateTarget));
        // A display rate of 0 sets no cap.
        if (inputs.displayRefreshRate != 0 && inputs.displayRefreshRate < out.targetRate) {
            out.targetRate = inputs.displayRefreshRate;
        }
        break;
    default:
        out.targetRate = 0;
        break;
    }

    if (inputs.emulatorConfig != nullptr) {
        out.postBlendNoise = inputs.emulatorConfig->dither.postBlendNoise;
        out.postBlendNoiseNegative = inputs.emulatorConfig->dither.postBlendNoiseNegative;
    }
    return out;
}

} // namespace RO64
