// The pixels an X11 window shows, read back from the X server (kept apart from the tests:
// Xlib's macros clash with the renderer's names).
#pragma once

#include <cstdint>
#include <vector>

#include "rhi/render_window.h"

namespace render_test {

// From now on the server keeps the window's contents in a pixmap of their own, so that they can
// be read whatever other windows (of tests running beside this one) cover it. Call it before
// anything is drawn into the window.
bool keepWindowContents(const rhi::RenderWindow& window);

// The window's pixels as 0xRRGGBB, row after row; empty when the server gave no image.
std::vector<uint32_t> readWindowPixels(const rhi::RenderWindow& window, uint32_t width, uint32_t height);

} // namespace render_test
