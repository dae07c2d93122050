// The widescreen switch and the geometry of the side extensions, shared by the game hooks
// and the display-list rewrite.
#pragma once

#include <cstdint>

struct WidescreenGeometry {
    double sideExtension = 0.0; // pixels added on each side of the 320-pixel screen
    int32_t cullMargin = 64;    // band beyond each screen edge in which culled things come back
};

// Sets the geometry for a width:height ratio. Called once at start-up, before the game runs.
void set_widescreen_ratio(double ratio);
WidescreenGeometry widescreen_geometry();

void set_widescreen_enabled(bool enabled);
bool widescreen_enabled();
