// Whether a keyboard key is held: in the keyboard state (SDL's), or by a scripted key
// press (pushed events do not change SDL's state, so the sender notes them here).
#pragma once

#include <SDL2/SDL_scancode.h>
#include <SDL2/SDL_stdinc.h>

bool key_held(SDL_Scancode key);

// A scripted key press holds the key down until it is released again.
void set_injected_key(SDL_Scancode key, bool down);
// True while a scripted key press holds the key down.
bool injected_key_down(SDL_Scancode key);

// Where the keyboard state comes from: SDL_GetKeyboardState unless replaced (tests
// stand in a keyboard of their own). Null restores SDL's.
using KeyboardStateSource = const Uint8* (*)(int* count);
void set_keyboard_state_source(KeyboardStateSource source);
