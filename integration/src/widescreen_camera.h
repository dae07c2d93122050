// How far a floor frame's picture follows the camera into the side extensions (the clamp),
// and how much wider the sprites at the screen edges would need the picture (the need).
#pragma once

#include <cstdint>
#include <vector>

#include "integration/src/widescreen_frame.h"

// The clamp never moves the picture further than this many pixels.
constexpr int32_t kMaxWidescreenClamp = 64;

// 0 while |camera x| × 0.8 stays at or below 226; beyond, the excess rounded up, at most
// 64, negative when the camera stands at or left of 0.
int32_t widescreen_camera_clamp(int32_t camera_x);

// Scans the rows 0, 2, ..., 108 for runs of world-space sprites (gaps of up to 6 pixels
// joined) that reach the left or the right edge of the 320-pixel screen, and returns the
// pixels by which the side the runs reach falls short of filling its extension: positive
// for the right side, negative for the left, 0 when neither or both sides fall short.
int32_t widescreen_coverage_need(const std::vector<SpriteCall>& calls, double side_extension);
