// Sending the scripted host presses: key presses become SDL keyboard events pushed into
// SDL's queue (SDL sees them on its next poll), pad presses go to the virtual joysticks.
// Pushed events do not change SDL's keyboard state, so the keys held this way are noted
// in the held-key table (held_keys.h) that the bindings read.
#pragma once

#include <vector>

#include <SDL.h>

// The virtual joysticks attached with --virtual-pad, in attach order.
extern std::vector<SDL_Joystick*> virtual_pads;

// The SDL scancode of a virtual-key code of the scripted keys (letters, digits, RETURN,
// the arrows, LSHIFT, SPACE, F1 to F4, F10, F11, ESCAPE, PGUP, PGDN); SDL_SCANCODE_UNKNOWN
// for any other code.
SDL_Scancode scancode_for_virtual_key(int virtual_key);

// Kind 0 key (code = virtual-key code), 1 pad button, 2 pad axis to +32767, 3 pad axis to
// -32768 (code = SDL game-controller button or axis); pad is the 0-based virtual pad.
// A pad press aimed past the attached virtual pads is ignored.
void send_host_press(int kind, int code, int pad, bool pressed);

