// The recorded frames, handed from the game hooks (guest threads) to the display-list
// rewrite (Gfx Thread). Every access holds the queue's mutex.
#pragma once

#include <cstddef>
#include <cstdint>

#include "integration/src/widescreen_frame.h"

// The queue keeps at most this many frames, dropping the oldest.
constexpr size_t kMaxWidescreenFrames = 8;

// Appends a new newest frame that began with the given display-list pointer.
void begin_widescreen_frame(uint32_t display_list);
// Marks the newest frame as one that draws the court floor; nothing without a frame.
void note_widescreen_floor(int32_t camera_x);
// Whether the newest frame exists and draws the court floor.
bool widescreen_floor_frame_open();
// Appends a finished sprite call to the newest frame; nothing without a frame.
void append_widescreen_sprite_call(const SpriteCall& call);

// For the rewrite of the display list at `list_address` (an RDRAM offset): takes out the
// oldest frame whose display-list pointer (as an offset in the 8 MiB RDRAM) lies in
// [list_address, list_address + 1024), dropping it and every older frame. Without such a
// frame it returns an empty frame and the queue stays as it is.
WidescreenFrame take_widescreen_frame(uint32_t list_address);
