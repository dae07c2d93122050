/*
 * Answers whether a key is down from two places: a table of injected keys, checked first, and a
 * key state array fetched through a replaceable function. The table entries and the function
 * pointer are atomic, so one thread may set them while another asks.
 */
#include "frontend/src/input/held_keys.h"

#include <SDL2/SDL_keyboard.h>

#include <atomic>

namespace {
std::atomic<KeyboardStateSource> state_source{nullptr};
std::atomic<uint8_t> injected_keys[SDL_NUM_SCANCODES] = {};

// Keeps a scancode within the injected table, which it indexes.
bool valid(SDL_Scancode key) { return key > SDL_SCANCODE_UNKNOWN && key < SDL_NUM_SCANCODES; }
} // namespace

void set_keyboard_state_source(KeyboardStateSource source) { state_source.store(source); }

void set_injected_key(SDL_Scancode key, bool down) {
    if (valid(key)) injected_keys[key].store(down ? 1 : 0);
}

bool injected_key_down(SDL_Scancode key) { return valid(key) && injected_keys[key].load() != 0; }

bool key_held(SDL_Scancode key) {
    if (!valid(key)) return false;
    if (injected_key_down(key)) return true;
    int count = 0;
    const KeyboardStateSource source = state_source.load();
    const Uint8* state = source ? source(&count) : SDL_GetKeyboardState(&count);
    // A replaced source may report fewer keys than SDL does; those past its count read as up.
    return state && key < count && state[key] != 0;
}
