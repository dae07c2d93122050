/*
 * Translates run options into fields of the renderer's configuration, and formats the same options
 * as log lines. At start a field other than the resolution is mostly written only when its option
 * asks for something, so an earlier value survives an unset option. The path for changed settings
 * overwrites its fields instead, so a setting can also be turned back off. Both paths share the
 * resolution and antialiasing mappings, and nothing here keeps state between calls.
 */
#include "integration/src/context/run_option_configuration.h"

#include <cstdio>

using RO64::UserConfiguration;

// The command line refuses what the renderer would clamp: the two must agree on the ranges.
static_assert(max_resolution_scale == UserConfiguration::kMaximumResolutionMultiplier);
static_assert(min_refresh_hz == UserConfiguration::kMinimumRefreshRate);
static_assert(max_refresh_hz == UserConfiguration::kMaximumRefreshRate);

namespace {

UserConfiguration::Resolution resolution_for(double scale) {
    return scale > 0 ? UserConfiguration::Resolution::Manual : UserConfiguration::Resolution::WindowIntegerScale;
}

UserConfiguration::Antialiasing antialiasing_for(int samples) {
    switch (samples) {
    case 2: return UserConfiguration::Antialiasing::MSAA2X;
    case 4: return UserConfiguration::Antialiasing::MSAA4X;
    case 8: return UserConfiguration::Antialiasing::MSAA8X;
    default: return UserConfiguration::Antialiasing::None;
    }
}

// The multiplier is stored only for a positive scale: 2.5 gives Manual with 2.5, while 0 selects
// WindowIntegerScale and leaves the old multiplier in place.
void apply_resolution(double scale, UserConfiguration& c) {
    c.resolution = resolution_for(scale);
    if (scale > 0) c.resolutionMultiplier = scale;
}

// snprintf ends the text within the buffer, so a longer line is cut at 255 characters.
template <typename... Args> std::string formatted(const char* format, Args... args) {
    char line[256];
    std::snprintf(line, sizeof line, format, args...);
    return line;
}

} // namespace

void apply_run_options(const RunOptions& o, UserConfiguration& c) {
    // Linux draws through Vulkan whichever API the options name.
    c.graphicsAPI = UserConfiguration::GraphicsAPI::Vulkan;
    apply_resolution(o.resolution_scale, c);

    if (o.aspect_mode == 1) c.aspectRatio = UserConfiguration::AspectRatio::Expand;
    if (o.widescreen) {
        c.aspectRatio = UserConfiguration::AspectRatio::Manual;
        c.aspectTarget = o.aspect_ratio;
        c.extAspectRatio = UserConfiguration::AspectRatio::Expand;
    }
    // With widescreen also on, this repeats the same mode and target, and extAspectRatio stays
    // Expand from the block above. Without it, extAspectRatio is left as it was.
    if (o.aspect_mode == 2) {
        c.aspectRatio = UserConfiguration::AspectRatio::Manual;
        c.aspectTarget = o.aspect_ratio;
    }

    if (o.refresh_mode == 1) c.refreshRate = UserConfiguration::RefreshRate::Display;
    if (o.refresh_mode == 2) {
        c.refreshRate = UserConfiguration::RefreshRate::Manual;
        c.refreshRateTarget = o.refresh_hz;
    }
    // The range is tested before the cast, so -1 or 3 leaves the configured value alone instead of
    // becoming an enum value without a name.
    if (o.upscale_2d >= 0 && o.upscale_2d <= 2) c.upscale2D = static_cast<UserConfiguration::Upscale2D>(o.upscale_2d);
    if (o.three_point >= 0) c.threePointFiltering = o.three_point != 0;
    const UserConfiguration::Antialiasing antialiasing = antialiasing_for(o.msaa);
    // None is not written here: a count such as 0 or 3 keeps whatever antialiasing the
    // configuration already had.
    if (antialiasing != UserConfiguration::Antialiasing::None) c.antialiasing = antialiasing;
    // In place of the renderer's configuration file, which this program never reads.
    c.developerMode = o.developer_mode != 0;
}

void apply_video_settings(const RunOptions& o, UserConfiguration& c) {
    apply_resolution(o.resolution_scale, c);
    // Unlike at start, None is written too, which is how antialiasing gets switched off.
    c.antialiasing = antialiasing_for(o.msaa);
    // Values outside 0 and 2, negative ones included, end as ScaledOnly; at start a negative value
    // changes nothing.
    switch (o.upscale_2d) {
    case 0: c.upscale2D = UserConfiguration::Upscale2D::Original; break;
    case 2: c.upscale2D = UserConfiguration::Upscale2D::All; break;
    default: c.upscale2D = UserConfiguration::Upscale2D::ScaledOnly; break;
    }
    c.threePointFiltering = o.three_point != 0;
}

void apply_widescreen_switch(bool on, double ratio, UserConfiguration& c) {
    c.aspectRatio = on ? UserConfiguration::AspectRatio::Manual : UserConfiguration::AspectRatio::Original;
    c.aspectTarget = ratio;
    c.extAspectRatio = on ? UserConfiguration::AspectRatio::Expand : UserConfiguration::AspectRatio::Original;
}

std::string video_line(const RunOptions& o) {
    return formatted("VIDEO aspect=%d ratio=%.3f refresh=%d hz=%d msaa=%d resolution=%.2f upscale2d=%d three_point=%d\n",
                     o.aspect_mode, o.aspect_ratio, o.refresh_mode, o.refresh_hz, o.msaa, o.resolution_scale,
                     o.upscale_2d, o.three_point);
}

std::string video_changed_line(const RunOptions& o) {
    return formatted("VIDEO changed msaa=%d resolution=%.2f upscale2d=%d three_point=%d\n", o.msaa,
                     o.resolution_scale, o.upscale_2d, o.three_point);
}
