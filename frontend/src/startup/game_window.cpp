/*
 * Sizes, opens and later adjusts the game's single SDL window, which is kept in the global
 * game_window. Facts about the display and the options are gathered into WindowGeometryInputs,
 * compute_window_size turns those into a size, and SDL creates the window centered at it. The
 * functions that change the window afterwards do nothing while the pointer is null.
 */
#include "frontend/src/startup/game_window.h"

#include <SDL.h>

#include <cstdio>

SDL_Window* game_window = nullptr;

WindowGeometryInputs display_geometry_inputs(const RunOptions& options) {
    WindowGeometryInputs in;
    float diagonal = 0;
    // A nonzero return is SDL's failure code; a density of zero or less counts as unknown as well,
    // so both end at 96.
    if (SDL_GetDisplayDPI(0, &diagonal, nullptr, nullptr) != 0 || diagonal <= 0) diagonal = 96.0f;
    in.dpi = diagonal;
    SDL_Rect usable{};
    in.usable_known = SDL_GetDisplayUsableBounds(0, &usable) == 0;
    in.usable_width = usable.w;
    in.usable_height = usable.h;
    in.aspect_mode = options.aspect_mode;
    in.aspect_ratio = options.aspect_ratio;
    in.widescreen = options.widescreen != 0;
    in.resolution_scale = options.resolution_scale;
    return in;
}

bool open_game_window(const RunOptions& options) {
    const WindowGeometryInputs in = display_geometry_inputs(options);
    const WindowSize size = compute_window_size(in);

    game_window = SDL_CreateWindow("KestruneRecomp", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, size.width,
                                   size.height, SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!game_window) return false;
    SDL_DisplayMode desktop{};
    SDL_GetDesktopDisplayMode(0, &desktop);
    std::fprintf(stderr, "WINDOW %dx%d display %dx%d dpi=%.0f\n", size.width, size.height, desktop.w, desktop.h,
                 static_cast<double>(in.dpi));
    return true;
}

void set_window_fullscreen(const LiveDisplayState& display) {
    if (!game_window) return;
    Uint32 flags = 0;
    if (display.fullscreen) flags = display.window_mode == 2 ? SDL_WINDOW_FULLSCREEN : SDL_WINDOW_FULLSCREEN_DESKTOP;
    SDL_SetWindowFullscreen(game_window, flags);
    SDL_ShowCursor(display.fullscreen ? SDL_DISABLE : SDL_ENABLE);
}

int toggle_fullscreen_state(LiveDisplayState& display) {
    display.fullscreen = !display.fullscreen;
    // Starting from {false, 0}, the first press gives {true, 1} and returns 1. The second gives
    // {false, 1} and returns 0, so the kind stays remembered for the third.
    if (display.fullscreen && display.window_mode == 0) display.window_mode = 1;
    return display.fullscreen ? display.window_mode : 0;
}

void resize_window_for_widescreen(bool widescreen, double aspect_ratio) {
    if (!game_window) return;
    int width = 0, height = 0;
    SDL_GetWindowSize(game_window, &width, &height);
    SDL_SetWindowSize(game_window, widescreen_window_width(height, widescreen, aspect_ratio), height);
}
