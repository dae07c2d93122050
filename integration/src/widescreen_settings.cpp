#include "integration/src/widescreen_settings.h"

#include <atomic>
#include <cmath>

namespace {

// Far wider than any display; keeps the margin and the edge sums (320 + margin) in range.
constexpr double kMaxSideExtension = 1.0e6;

std::atomic<bool> g_enabled{false};
WidescreenGeometry g_geometry;

} // namespace

void set_widescreen_ratio(double ratio) {
    double extension = (ratio * 240.0 - 320.0) * 0.5;
    if (!(extension > 0.0)) extension = 0.0; // also catches a NaN ratio
    if (extension > kMaxSideExtension) extension = kMaxSideExtension;
    g_geometry.sideExtension = extension;
    g_geometry.cullMargin = static_cast<int32_t>(std::ceil(extension)) + 64;
}

WidescreenGeometry widescreen_geometry() { return g_geometry; }

void set_widescreen_enabled(bool enabled) { g_enabled.store(enabled); }

bool widescreen_enabled() { return g_enabled.load(); }
