// Which device drives which player slot (N64 port): game controllers fill the slots in
// pad order as they are found, the keyboard drives one slot, and ports 2 to 4 may
// always report a controller. Slots change on the main thread only.
#pragma once

#include <string>

// Opens the device as a game controller in the first free slot in pad order, unless
// SDL has no mapping for it, it already has a slot, or every slot is taken. Returns the
// slot, or -1.
int open_gamepad(int device_index);
// The same, as the start-up and event-loop entry.
void open_gamepad_entry(int device_index);
// Empties every slot and closes its controller (tests).
void close_all_gamepads();

// The slot the keyboard drives (0 to 3).
void set_keyboard_player(int slot);
int keyboard_player();
// Ports 2 to 4 report a controller even without a device (the "controllers" setting 4).
void set_controllers_always_four(bool always);
bool controllers_always_four();

// Pad order from the --pad-order value or the pad_order setting: exactly four distinct
// digits 1 to 4; anything else leaves the order as it was.
void parse_pad_order(const std::string& text);
