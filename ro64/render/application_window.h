// The window the renderer presents into: the host's SDL window, or one of the renderer's own.
// It hands SDL events to a listener (the application's debug keys and inspector) through an
// event filter chained before any filter that was already installed, and it follows the
// display's refresh rate and the window's position.
#pragma once

#include <climits>
#include <cstdint>

#include <SDL2/SDL_events.h>

#include "rhi/render_window.h"

struct SDL_Window;

namespace RO64 {

class ApplicationWindow {
public:
    class Listener {
    public:
        virtual ~Listener() = default;
        // False keeps the event filter uninstalled.
        virtual bool wantsEventFilters() = 0;
        // True when the event was consumed; SDL then drops it.
        virtual bool filterSdlEvent(SDL_Event* event) = 0;
    };

    ApplicationWindow() = default;
    // Puts back the event filter that was chained when ours is still installed, and closes a
    // window of our own.
    ~ApplicationWindow();
    ApplicationWindow(const ApplicationWindow&) = delete;
    ApplicationWindow& operator=(const ApplicationWindow&) = delete;

    // Adopts the host's window. Without one, and when the listener wants events, SDL's first
    // window (id 1) is taken when SDL's video runs.
    void setup(SDL_Window* hostWindow, Listener* listener);
    // A resizable 1280 × 720 window of our own, centred on the primary display, then `setup`
    // with it. Starts SDL's video when nothing started it yet. False when SDL could not make
    // the window; the window then presents nowhere.
    bool createWindow(const char* title, Listener* listener);

    // Installs the event filter once, when the listener wants events and there is a window.
    void installSdlEventFilter();
    // Asks SDL for the window's display mode; a rate of 0 (an X server without modes reports
    // that) or a failed query keeps the rate found before.
    void detectRefreshRate();
    uint32_t getRefreshRate() const { return refreshRate; }
    // True when the window's position changed since the last call; the first call with a
    // window is true. Always false without a window.
    bool detectWindowMoved();

    SDL_Window* getSdlWindow() const { return sdlWindow; }
    // What a swap chain presents to: empty when SDL does not run on X11.
    const rhi::RenderWindow& getRenderWindow() const { return renderWindow; }
    bool isFilterInstalled() const { return filterInstalled; }

    // The rate after a display reported `reportedRate` (SDL's value): rates ending in 9 (59.94
    // Hz modes reported as 59) are raised to the next ten; 0 or less keeps `previousRate`.
    static uint32_t nextRefreshRate(uint32_t previousRate, int reportedRate);

private:
    static int SDLCALL sdlEventFilter(void* userData, SDL_Event* event);

    SDL_Window* sdlWindow = nullptr;
    rhi::RenderWindow renderWindow;
    Listener* listener = nullptr;
    uint32_t refreshRate = 0;
    int lastLeft = INT_MAX;
    int lastTop = INT_MAX;
    SDL_EventFilter chainedFilter = nullptr;
    void* chainedFilterUserData = nullptr;
    bool filterInstalled = false;
    bool ownsWindow = false;
    bool startedVideo = false;
};

} // namespace RO64
