/*
 * Takes the host's SDL window or creates one, and turns it into the handle a swap chain presents
 * to. Both ways in end in `setup`, which stores the window and listener that the later calls test,
 * so the event filter can only be installed after it. From then on SDL events reach the listener
 * first and the previously installed filter second. Flags record what this object started itself,
 * and the destructor undoes only that.
 */
#include "ro64/render/application_window.h"

#include <cstdio>

#include <SDL2/SDL.h>

namespace RO64 {

namespace {

constexpr int kOwnWindowWidth = 1280;
constexpr int kOwnWindowHeight = 720;

} // namespace

ApplicationWindow::~ApplicationWindow() {
    // SDL would otherwise keep calling into a destroyed window.
    if (filterInstalled) {
        SDL_EventFilter current = nullptr;
        void* currentUserData = nullptr;
        // The filter function is static and shared by all instances, so the user data must match
        // too. If another filter has replaced this one since, it stays in place.
        if (SDL_GetEventFilter(&current, &currentUserData) == SDL_TRUE && current == &sdlEventFilter &&
            currentUserData == this) {
            SDL_SetEventFilter(chainedFilter, chainedFilterUserData);
        }
    }
    // The window has to go before the video subsystem that it belongs to.
    if (ownsWindow && sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
    }
    if (startedVideo) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        // SDL keeps per-thread data (its error buffer) for every thread that calls it, and
        // frees it by itself only on threads it made. The renderer's thread is not one of
        // them, so the data is freed here, on the thread that brought video up and ends it.
        SDL_TLSCleanup();
    }
}

void ApplicationWindow::setup(SDL_Window* hostWindow, Listener* windowListener) {
    sdlWindow = hostWindow;
    listener = windowListener;
    if (sdlWindow == nullptr && listener != nullptr && listener->wantsEventFilters() &&
        SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = SDL_GetWindowFromID(1);
    }
    renderWindow = rhi::renderWindowFromSDL(sdlWindow);
}

bool ApplicationWindow::createWindow(const char* title, Listener* windowListener) {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "SDL_InitSubSystem failed: %s\n", SDL_GetError());
            setup(nullptr, windowListener);
            return false;
        }
        startedVideo = true;
    }
    SDL_Window* window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kOwnWindowWidth,
                                          kOwnWindowHeight, SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        // `ownsWindow` is still false here, so the destructor will not destroy whatever window
        // `setup` settles on.
        setup(nullptr, windowListener);
        return false;
    }
    ownsWindow = true;
    setup(window, windowListener);
    return true;
}

void ApplicationWindow::installSdlEventFilter() {
    if (filterInstalled || sdlWindow == nullptr || listener == nullptr || !listener->wantsEventFilters()) {
        return;
    }
    // Read before the call below replaces it. Null afterwards means there is nothing to chain to.
    if (SDL_GetEventFilter(&chainedFilter, &chainedFilterUserData) != SDL_TRUE) {
        chainedFilter = nullptr;
        chainedFilterUserData = nullptr;
    }
    SDL_SetEventFilter(&sdlEventFilter, this);
    filterInstalled = true;
}

int SDLCALL ApplicationWindow::sdlEventFilter(void* userData, SDL_Event* event) {
    ApplicationWindow* self = static_cast<ApplicationWindow*>(userData);
    // A consumed event stops here and the chained filter never sees it. Otherwise that filter's
    // answer decides, and without one the 1 keeps the event.
    if (self->listener != nullptr && self->listener->filterSdlEvent(event)) {
        return 0;
    }
    return self->chainedFilter != nullptr ? self->chainedFilter(self->chainedFilterUserData, event) : 1;
}

uint32_t ApplicationWindow::nextRefreshRate(uint32_t previousRate, int reportedRate) {
    if (reportedRate <= 0) {
        return previousRate;
    }
    const uint32_t rate = uint32_t(reportedRate);
    // 59 becomes 60 and 119 becomes 120, while 60 and 144 pass unchanged.
    return rate % 10 == 9 ? rate + 1 : rate;
}

void ApplicationWindow::detectRefreshRate() {
    if (sdlWindow == nullptr) {
        return;
    }
    SDL_DisplayMode mode = {};
    if (SDL_GetWindowDisplayMode(sdlWindow, &mode) != 0) {
        std::fprintf(stderr, "SDL_GetWindowDisplayMode failed: %s\n", SDL_GetError());
        return;
    }
    refreshRate = nextRefreshRate(refreshRate, mode.refresh_rate);
}

bool ApplicationWindow::detectWindowMoved() {
    if (sdlWindow == nullptr) {
        return false;
    }
    int left = 0;
    int top = 0;
    SDL_GetWindowPosition(sdlWindow, &left, &top);
    // Both fields start at INT_MAX, which no real position matches, so the first call reports a
    // move. A change in one coordinate is enough.
    if (left == lastLeft && top == lastTop) {
        return false;
    }
    lastLeft = left;
    lastTop = top;
    return true;
}

} // namespace RO64
