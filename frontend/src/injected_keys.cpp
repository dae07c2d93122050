/*
 * Keeps one atomic flag per SDL scancode for scripted presses and combines it with SDL's own
 * keyboard state; scancodes outside the table are ignored when set and read as not held.
 */
#include "frontend/src/injected_keys.h"

#include <SDL2/SDL_keyboard.h>

#include <atomic>

namespace {
std::atomic<bool> injected[SDL_NUM_SCANCODES];
} // namespace

void set_injected_key(SDL_Scancode key, bool held) {
    if (key > SDL_SCANCODE_UNKNOWN && key < SDL_NUM_SCANCODES) injected[key].store(held);
}

void clear_injected_keys() {
    for (auto& k : injected) k.store(false);
}

bool injected_key_held(SDL_Scancode key) {
    return key > SDL_SCANCODE_UNKNOWN && key < SDL_NUM_SCANCODES && injected[key].load();
}

bool key_held(SDL_Scancode key) {
    if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) return false;
    if (injected[key].load()) return true;
    int count = 0;
    const Uint8* state = SDL_GetKeyboardState(&count);
    return state && key < count && state[key] != 0;
}
