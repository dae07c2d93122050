// The game window's first size, derived from the desktop and the display options.
#pragma once

struct WindowGeometryInputs {
    float dpi = 96.0f;                  // display density; 0 or less when unknown
    bool usable_known = true;           // false when the usable area could not be read
    int usable_width = 1920;
    int usable_height = 1080;
    int aspect_mode = 0;                // 0 the game's 4:3, 1 expand (16:9), 2 custom
    double aspect_ratio = 16.0 / 9.0;   // the custom or widescreen ratio
    bool widescreen = false;
    double resolution_scale = 0.0;      // height in units of 240 lines; 0 = from the density
};

struct WindowSize {
    int width = 0;
    int height = 0;
};

constexpr double default_widescreen_ratio = 16.0 / 9.0;

// A usable ratio: finite and positive, else the 16:9 default.
double sanitized_aspect_ratio(double ratio);

// The ratio the window is sized for: the custom/widescreen ratio when the aspect mode is
// custom or widescreen is on, 16:9 for "expand", else 4:3.
double window_ratio(const WindowGeometryInputs& in);

// Height: the wanted height (resolution scale × 240, else 720 at 96 DPI scaled by the
// density) capped at 90 % of the usable height; width = height × ratio, capped at 95 % of
// the usable width (the height then follows the cap). An unknown usable area counts as
// 1920 × 1080, an unknown density as 96.
WindowSize compute_window_size(const WindowGeometryInputs& in);

// The windowed width for the other widescreen state: height × ratio (sanitized) when
// widescreen is on, else height × 4/3, truncated.
int widescreen_window_width(int height, bool widescreen, double aspect_ratio);
