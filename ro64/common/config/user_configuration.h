// The renderer's user settings: graphics API, internal resolution, antialiasing, filtering,
// aspect ratio, 2D upscaling, refresh rate, colour format and resolve path, with their
// ranges and their JSON form ({"configuration": {...}}).
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

#include <nlohmann/json_fwd.hpp>

namespace RO64 {

struct UserConfiguration {
    enum class GraphicsAPI : int32_t { D3D12 = 0, Vulkan = 1, Metal = 2, Automatic = 3 };
    enum class Resolution : int32_t { Original = 0, WindowIntegerScale = 1, Manual = 2 };
    enum class Antialiasing : int32_t { None = 0, MSAA2X = 1, MSAA4X = 2, MSAA8X = 3 };
    enum class Filtering : int32_t { Nearest = 0, Linear = 1, AntiAliasedPixelScaling = 2 };
    enum class AspectRatio : int32_t { Original = 0, Expand = 1, Manual = 2 };
    enum class Upscale2D : int32_t { Original = 0, ScaledOnly = 1, All = 2 };
    enum class RefreshRate : int32_t { Original = 0, Display = 1, Manual = 2 };
    enum class InternalColorFormat : int32_t { Standard = 0, High = 1, Automatic = 2 };
    enum class HardwareResolve : int32_t { Disabled = 0, Enabled = 1, Automatic = 2 };

    // 16/9 and 0.1 rounded to single precision, then widened: 1.7777777910232544 and
    // 0.10000000149011612.
    static constexpr double kDefaultAspectTarget = double(16.0f / 9.0f);
    static constexpr double kMinimumAspectTarget = double(0.1f);
    // The ranges validate() keeps the resolution multiplier and the refresh target in.
    static constexpr double kMaximumResolutionMultiplier = 32.0;
    static constexpr int32_t kMinimumRefreshRate = 10;
    static constexpr int32_t kMaximumRefreshRate = 1000;

    GraphicsAPI graphicsAPI = GraphicsAPI::Automatic;
    Resolution resolution = Resolution::WindowIntegerScale;
    int32_t displayBuffering = 0; // a two-valued mode, 0 or 1
    Antialiasing antialiasing = Antialiasing::None;
    double resolutionMultiplier = 2.0;
    int32_t downsampleMultiplier = 1;
    Filtering filtering = Filtering::AntiAliasedPixelScaling;
    AspectRatio aspectRatio = AspectRatio::Original;
    double aspectTarget = kDefaultAspectTarget;
    AspectRatio extAspectRatio = AspectRatio::Original;
    double extAspectTarget = kDefaultAspectTarget;
    Upscale2D upscale2D = Upscale2D::ScaledOnly;
    bool threePointFiltering = true;
    RefreshRate refreshRate = RefreshRate::Original;
    int32_t refreshRateTarget = 60;
    InternalColorFormat internalColorFormat = InternalColorFormat::Automatic;
    HardwareResolve hardwareResolve = HardwareResolve::Automatic;
    bool idleWorkActive = true;
    bool developerMode = false;

    bool operator==(const UserConfiguration&) const = default;

    // Clamps every field into its range; Metal becomes Automatic. Out-of-range values are not
    // errors: a settings file from a newer or hand-edited program still loads.
    void validate();
    // 1, 2, 4 or 8 samples for the antialiasing setting.
    uint32_t msaaSampleCount() const;

    // Reads {"configuration": {...}}; a missing member or key keeps its default. A malformed
    // document or a value of the wrong JSON type prints "JSON parsing error: ..." on standard
    // error, resets the record to its defaults and returns false; nothing is thrown. The
    // caller validates afterwards.
    bool read(std::istream& stream);
    // Writes {"configuration": {...}} with 4-space indentation and sorted keys, then a line
    // end. False when the stream failed.
    bool write(std::ostream& stream) const;
};

uint32_t msaaSampleCountFor(UserConfiguration::Antialiasing antialiasing);

// The API that a setting means on this system: Linux draws through Vulkan, so Automatic and
// Direct3D 12 both become Vulkan; other values are returned unchanged.
UserConfiguration::GraphicsAPI resolveGraphicsAPI(UserConfiguration::GraphicsAPI graphicsAPI);
// Whether the API can run here: Vulkan only (and Automatic, which resolves to it).
bool isGraphicsAPIAvailable(UserConfiguration::GraphicsAPI graphicsAPI);

// The JSON conversions of the configuration object (without the "configuration" wrapper).
void to_json(nlohmann::json& j, const UserConfiguration& configuration);
void from_json(const nlohmann::json& j, UserConfiguration& configuration);

} // namespace RO64
