// The four player slots (N64 ports) and the game controllers and keyboard that fill
// them. Slots change on the main thread only; game threads read them.
#pragma once

#include <SDL2/SDL_gamecontroller.h>

#include <string>

// The controller in a slot, or null. Call only between acquire_pads and release_pads
// when the handle is used, so that a removal never closes it under the reader.
SDL_GameController* player_pad(int slot);
void acquire_pads();
void release_pads();

// Opens the device as a game controller in the first free slot in pad order, unless
// SDL has no mapping for it, it already has a slot, or every slot is taken. Returns the
// slot, or -1.
int open_gamepad(int device_index);
// Empties the slot that holds the joystick instance and closes its controller once no
// game thread reads it. Returns the slot, or -1 when no slot holds it.
int remove_gamepad(int instance_id);
// Closes every slot's controller (tests and shutdown of a test window).
void close_all_gamepads();

// The slot the keyboard drives (0 to 3) and whether ports 2 to 4 always report a
// controller (the "controllers" setting is 4).
void set_keyboard_player(int slot);
int keyboard_player();
void set_controllers_always_four(bool always);
bool controllers_always_four();

// Pad order from the --pad-order value or the pad_order setting: exactly four distinct
// digits 1 to 4; anything else leaves the order as it was.
void parse_pad_order(const std::string& text);
