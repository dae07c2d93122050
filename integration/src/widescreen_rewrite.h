// True widescreen for the game's display lists: before a graphics task is drawn, its list
// is copied into a flat list of the program's own in guest memory, with the commands that
// pin the picture to the 4:3 screen (full-width clears, scissors, the background strips)
// replaced by extended commands placed against the sides of the wider picture, and with
// the rectangles of the sprites that the game hooks moved put back where they belong.
#pragma once

#include <cstdint>

// Where the rewritten list goes in guest memory (above the game's 8 MiB): no command of it
// ends beyond kWidescreenListEnd.
constexpr uint32_t kWidescreenListAddress = 0xC00000u;
constexpr uint32_t kWidescreenListEnd = 0xCFFFF0u;
// The walk stops after this many commands of the game's list.
constexpr uint32_t kWidescreenCommandLimit = 200000u;
// G_DL calls nested deeper than this end the rewrite: the game's own list is drawn.
constexpr uint32_t kWidescreenCallDepth = 16u;

// Returns the list to draw for the task list at RDRAM offset `list_address`: the argument
// itself while widescreen is off or when the rewrite cannot be completed, else
// kWidescreenListAddress. `rdram` is the program's guest memory (it must reach
// kWidescreenListEnd); the game's list is read inside the game's 8 MiB only.
uint32_t rewrite_widescreen_frame(uint8_t* rdram, uint32_t list_address);
