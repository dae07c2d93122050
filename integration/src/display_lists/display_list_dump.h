// The readable listing of one display list (--dump-dl): one line per command with the
// offset just past it, calls indented, matrices, viewports and vertices written out.
#pragma once

#include <cstdint>
#include <cstdio>

// Appends the listing of the list at `address` to `out`. Commands are read at 24-bit
// offsets, so a list the program wrote above the game's 8 MiB can be listed too; `rdram`
// must be readable for 16 MiB plus a page. A list that loops ends after 60,000 commands
// with a line that says so.
void dump_display_list(const uint8_t* rdram, uint32_t address, std::FILE* out);
