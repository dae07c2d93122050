#include "frontend/src/held_keys.h"

#include "frontend/src/host_press_sender.h"

#include <SDL2/SDL_keyboard.h>

#include <atomic>

namespace {
std::atomic<KeyboardStateSource> state_source{nullptr};
} // namespace

void set_keyboard_state_source(KeyboardStateSource source) { state_source.store(source); }

bool key_held(SDL_Scancode key) {
    if (key <= SDL_SCANCODE_UNKNOWN || key >= SDL_NUM_SCANCODES) return false;
    if (injected_key_down(key)) return true;
    int count = 0;
    const KeyboardStateSource source = state_source.load();
    const Uint8* state = source ? source(&count) : SDL_GetKeyboardState(&count);
    return state && key < count && state[key] != 0;
}
