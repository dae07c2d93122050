// Keys held by scripted key presses. A keyboard event pushed into SDL's queue does not
// change SDL's keyboard state, so whoever asks whether a key is held asks here: SDL's
// state or a key that a scripted press holds down.
#pragma once

#include <SDL2/SDL_scancode.h>

void set_injected_key(SDL_Scancode key, bool held);
void clear_injected_keys();
bool injected_key_held(SDL_Scancode key);

// SDL's keyboard state or the injected table.
bool key_held(SDL_Scancode key);
