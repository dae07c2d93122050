// Playing the scripted host presses from the event loop: keyboard keys go into SDL's
// event queue (and the injected-key table that the bindings read), virtual-pad inputs
// onto the attached virtual joysticks.
#pragma once

#include <SDL2/SDL.h>

#include <vector>

// The SDL scancode that stands for a Windows virtual-key code of a scripted key press;
// SDL_SCANCODE_UNKNOWN for a code the key table does not have.
SDL_Scancode scancode_for_virtual_key(int code);

// One pass: every press whose active state changed sends its one change. `window_id` is
// the game window's SDL id for the pushed keyboard events (0 when none).
void play_scripted_host_presses(const std::vector<SDL_Joystick*>& virtual_pads, Uint32 window_id);

// Attaches `count` virtual game-controller joysticks (6 axes, 21 buttons, no hats) and
// opens each; every one that opened is returned and given a player slot.
std::vector<SDL_Joystick*> attach_virtual_pads(int count);
