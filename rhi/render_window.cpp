/*
 * Turns an SDL window into its X11 handles and reads its size in two ways. renderWindowClientSize
 * asks the X server, while renderWindowKnownSize uses what SDL has stored and falls back to the
 * first when there is no SDL window. Both report 0 by 0 for a minimised SDL window and still
 * return true, so callers must test the size as well as the result.
 */
#include "rhi/render_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace rhi {

RenderWindow renderWindowFromSDL(SDL_Window* window) {
    RenderWindow result;
    if (window == nullptr) {
        return result;
    }
    SDL_SysWMinfo info;
    // SDL reads this version to learn which layout of the struct the caller was built with, so it
    // must be set before the query.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) {
        return result;
    }
    result.sdlWindow = window;
    result.display = info.info.x11.display;
    result.window = info.info.x11.window;
    return result;
}

bool renderWindowClientSize(const RenderWindow& window, unsigned& width, unsigned& height) {
    width = 0;
    height = 0;
    if (window.display == nullptr || window.window == 0) {
        return false;
    }
    XWindowAttributes attributes;
    if (XGetWindowAttributes(window.display, window.window, &attributes) == 0) {
        return false;
    }
    // Xlib gives signed sizes; a negative one would become a huge unsigned number.
    width = unsigned(attributes.width > 0 ? attributes.width : 0);
    height = unsigned(attributes.height > 0 ? attributes.height : 0);
    // A minimised window has no client area to present to.
    if (window.sdlWindow != nullptr && (SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_MINIMIZED) != 0) {
        width = 0;
        height = 0;
    }
    return true;
}

bool renderWindowKnownSize(const RenderWindow& window, unsigned& width, unsigned& height) {
    if (window.sdlWindow == nullptr) {
        return renderWindowClientSize(window, width, height);
    }
    int w = 0;
    int h = 0;
    SDL_GetWindowSizeInPixels(window.sdlWindow, &w, &h);
    const bool minimised = (SDL_GetWindowFlags(window.sdlWindow) & SDL_WINDOW_MINIMIZED) != 0;
    width = minimised || w < 0 ? 0u : unsigned(w);
    height = minimised || h < 0 ? 0u : unsigned(h);
    return true;
}

} // namespace rhi
