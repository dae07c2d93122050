#pragma once

// The native window that a swap chain presents to: an SDL window on X11, a window handle on
// Windows (where the Direct3D 12 backend is built).

#ifdef _WIN32
struct HWND__;

namespace rhi {

struct RenderWindow {
    HWND__* window = nullptr;
};

} // namespace rhi
#else
struct SDL_Window;
struct _XDisplay;

namespace rhi {

struct RenderWindow {
    SDL_Window* sdlWindow = nullptr;
    _XDisplay* display = nullptr;
    unsigned long window = 0;
};

// Fills the X11 display and window of an SDL window; an empty record when SDL does not run on X11.
RenderWindow renderWindowFromSDL(SDL_Window* window);

// The client size of the window in pixels; false when it cannot be read.
bool renderWindowClientSize(const RenderWindow& window, unsigned& width, unsigned& height);

// The size SDL last heard of from the window's events, read without a round trip to the X
// server, so cheap enough to compare before every present; the client size for a window that
// SDL does not know.
bool renderWindowKnownSize(const RenderWindow& window, unsigned& width, unsigned& height);

} // namespace rhi
#endif
