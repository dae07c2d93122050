#pragma once

// SDL's video subsystem and one shown window for a benchmark's application to draw into,
// closed together when the owner goes.

#include <SDL2/SDL.h>

#include <cstdio>

namespace bench {

class HostWindow {
public:
    // Says on standard error what failed; open() tells whether the window is there.
    HostWindow(const char* title, int width, int height) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
            return;
        }
        initialized = true;
        window = SDL_CreateWindow(title, 0, 0, width, height, SDL_WINDOW_SHOWN);
        if (window == nullptr) {
            std::fprintf(stderr, "SDL_CreateWindow: %s\n", SDL_GetError());
            return;
        }
        SDL_PumpEvents();
    }
    ~HostWindow() {
        if (window != nullptr) {
            SDL_DestroyWindow(window);
        }
        if (initialized) {
            SDL_Quit();
        }
    }
    HostWindow(const HostWindow&) = delete;
    HostWindow& operator=(const HostWindow&) = delete;

    bool open() const { return window != nullptr; }
    SDL_Window* get() const { return window; }

    // An F1 key press through SDL's event queue; the application's event filter sees it
    // inside the push, and nothing of it is left queued afterwards.
    static void pressF1() {
        SDL_Event event = {};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.scancode = SDL_SCANCODE_F1;
        event.key.keysym.sym = SDLK_F1;
        SDL_PushEvent(&event);
        SDL_PumpEvents();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }

private:
    bool initialized = false;
    SDL_Window* window = nullptr;
};

} // namespace bench
