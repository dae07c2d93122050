// The counters of the widescreen view line: what the hooks brought back, and where the
// rewrite found the camera.
#pragma once

#include <cstdint>

// Hook side (guest threads).
void count_widescreen_unculled();
void count_widescreen_sprite(bool shifted);

// Takes the sprite counts and returns the un-culled count, resetting all three.
uint32_t take_widescreen_counters(uint32_t& sprites, uint32_t& shifted);

// Rewrite side (Gfx Thread): notes a floor frame's camera x, clamp and need; the clamp and
// the need keep the value of largest magnitude until taken.
void record_widescreen_camera_counters(int32_t camera_x, int32_t clamp, int32_t need);
// Copies the three values and resets the clamp and the need (the camera x stays).
void take_widescreen_camera_counters(int32_t& camera_x, int32_t& clamp, int32_t& need);
