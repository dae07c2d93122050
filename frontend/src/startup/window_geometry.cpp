/*
 * Works out window sizes in whole pixels from the desktop and display options, keeping no state.
 * The ratio is settled first, then the capped height, and the width follows from the height; only
 * a width above its own cap sends the calculation back to the height.
 */
#include "frontend/src/startup/window_geometry.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace {

// Truncates toward zero, kept inside the int range.
int truncate_to_int(double value) {
    // The negated test also catches NaN, which fails every comparison; converting NaN to int would
    // be undefined.
    if (!(value > 0)) return 0;
    if (value >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(value);
}

} // namespace

double sanitized_aspect_ratio(double ratio) {
    return std::isfinite(ratio) && ratio > 0 ? ratio : default_widescreen_ratio;
}

double window_ratio(const WindowGeometryInputs& in) {
    if (in.aspect_mode == 2 || in.widescreen) return sanitized_aspect_ratio(in.aspect_ratio);
    if (in.aspect_mode == 1) return 16.0 / 9.0;
    return 4.0 / 3.0;
}

WindowSize compute_window_size(const WindowGeometryInputs& in) {
    const float dpi = in.dpi > 0 ? in.dpi : 96.0f;
    const int usable_width = in.usable_known ? in.usable_width : 1920;
    const int usable_height = in.usable_known ? in.usable_height : 1080;
    const double ratio = window_ratio(in);

    // Multiplying as long long keeps a large height from overflowing int; 1080 gives 972.
    const int height_cap = static_cast<int>(static_cast<long long>(usable_height) * 9 / 10);
    const int wanted = in.resolution_scale > 0 ? truncate_to_int(in.resolution_scale * 240.0)
                                               : truncate_to_int(dpi * 720.0f / 96.0f);
    WindowSize size;
    size.height = std::min(height_cap, wanted);
    size.width = truncate_to_int(size.height * ratio);
    const int width_cap = static_cast<int>(static_cast<long long>(usable_width) * 95 / 100);
    // At 1920 × 1080, 96 DPI and ratio 3, height 720 wants width 2160; the cap of 1824 brings the
    // height to 608.
    if (size.width > width_cap) {
        size.width = width_cap;
        size.height = truncate_to_int(width_cap / ratio);
    }
    return size;
}

int widescreen_window_width(int height, bool widescreen, double aspect_ratio) {
    return truncate_to_int(height * (widescreen ? sanitized_aspect_ratio(aspect_ratio) : 4.0 / 3.0));
}
