/*
 * Brings user settings into their valid ranges and turns the antialiasing and graphics API
 * settings into what the renderer can use. Settings loaded from a file should pass through
 * validate() before the other functions read them.
 */
#include "ro64/common/config/user_configuration.h"

#include <algorithm>

namespace RO64 {

namespace {

// Works on the underlying number, so last must be the highest enumerator and the values must run
// from 0 without gaps. A resolution of 7 becomes Manual (2), and -1 becomes Original (0).
template <typename E> E clampEnum(E value, E last) {
    return E(std::clamp(int32_t(value), int32_t(0), int32_t(last)));
}

} // namespace

void UserConfiguration::validate() {
    graphicsAPI = clampEnum(graphicsAPI, GraphicsAPI::Automatic);
    resolution = clampEnum(resolution, Resolution::Manual);
    displayBuffering = std::clamp(displayBuffering, 0, 1);
    antialiasing = clampEnum(antialiasing, Antialiasing::MSAA8X);
    resolutionMultiplier = std::clamp(resolutionMultiplier, 0.0, kMaximumResolutionMultiplier);
    downsampleMultiplier = std::clamp(downsampleMultiplier, 1, 32);
    filtering = clampEnum(filtering, Filtering::AntiAliasedPixelScaling);
    aspectRatio = clampEnum(aspectRatio, AspectRatio::Manual);
    aspectTarget = std::clamp(aspectTarget, kMinimumAspectTarget, 100.0);
    extAspectRatio = clampEnum(extAspectRatio, AspectRatio::Manual);
    extAspectTarget = std::clamp(extAspectTarget, kMinimumAspectTarget, 100.0);
    upscale2D = clampEnum(upscale2D, Upscale2D::All);
    refreshRate = clampEnum(refreshRate, RefreshRate::Manual);
    refreshRateTarget = std::clamp(refreshRateTarget, kMinimumRefreshRate, kMaximumRefreshRate);
    internalColorFormat = clampEnum(internalColorFormat, InternalColorFormat::Automatic);
    hardwareResolve = clampEnum(hardwareResolve, HardwareResolve::Automatic);
    // Metal lies inside the enumeration's range, so the clamp above lets it through and it needs
    // its own test.
    if (graphicsAPI == GraphicsAPI::Metal) {
        graphicsAPI = GraphicsAPI::Automatic;
    }
}

uint32_t UserConfiguration::msaaSampleCount() const { return msaaSampleCountFor(antialiasing); }

uint32_t msaaSampleCountFor(UserConfiguration::Antialiasing antialiasing) {
    switch (antialiasing) {
    case UserConfiguration::Antialiasing::MSAA2X: return 2;
    case UserConfiguration::Antialiasing::MSAA4X: return 4;
    case UserConfiguration::Antialiasing::MSAA8X: return 8;
    // None counts as one sample, and so does any value outside the enumeration.
    default: return 1;
    }
}

UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI graphicsAPI) {
    using API = UserConfiguration::GraphicsAPI;
    // Metal comes back unchanged here; validate() is what replaces it.
    return graphicsAPI == API::Automatic || graphicsAPI == API::D3D12 ? API::Vulkan : graphicsAPI;
}

bool isGraphicsAPIAvailable(UserConfiguration::GraphicsAPI graphicsAPI) {
    using API = UserConfiguration::GraphicsAPI;
    return graphicsAPI != API::D3D12 && graphicsAPI != API::Metal;
}

} // namespace RO64
