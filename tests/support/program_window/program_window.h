// A program's window on the test's X display, as a test that runs the whole program sees it.
// Tests share one X server, and other tests' program windows carry the same title: the window
// is found by the process that owns it (_NET_WM_PID), and its pixels are read from its own
// composite pixmap, so that neither another test's window nor one that covers it is read.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace test_support {

struct WindowImage {
    int width = 0;
    int height = 0;
    std::vector<uint32_t> pixels;  // 0xRRGGBB, row by row

    uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

class ProgramWindow {
public:
    ProgramWindow();  // opens $DISPLAY
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow&) = delete;
    ProgramWindow& operator=(const ProgramWindow&) = delete;

    bool displayOpen() const { return display != nullptr; }

    // The contents of the mapped window titled `title` that process `owner` made, or nothing
    // while there is none. The first capture redirects the window off screen for good.
    std::optional<WindowImage> capture(pid_t owner, const char* title);

private:
    unsigned long find(unsigned long parent, pid_t owner, const char* title);

    void* display = nullptr;  // Display*, kept out of this header's includes
    unsigned long redirected = 0;
};

}  // namespace test_support
