// Reading a program's window from a display that other tests share: their windows appear and
// vanish while the window tree is searched.
#include "tests/support/program_window/program_window.h"

#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <atomic>
#include <thread>

namespace {

// A second client that keeps making and destroying windows with the searched title, as
// other tests' programs do, until it is told to stop.
class WindowChurn {
public:
    WindowChurn() : display(XOpenDisplay(nullptr)), thread([this] { run(); }) {}
    ~WindowChurn() {
        stopping = true;
        thread.join();
        if (display != nullptr) XCloseDisplay(display);
    }
    int made() const { return windows.load(); }

private:
    void run() {
        if (display == nullptr) return;
        while (!stopping) {
            // A window with many children: a search that walks into it asks about each child
            // while the whole family may be destroyed under it.
            const Window parent = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 64, 64, 0, 0, 0);
            for (int i = 0; i < 64; i++) {
                const Window child = XCreateSimpleWindow(display, parent, i, 0, 1, 1, 0, 0, 0);
                XStoreName(display, child, "RO64");
                XMapWindow(display, child);
            }
            XStoreName(display, parent, "RO64");
            XMapWindow(display, parent);
            XSync(display, False);
            XDestroyWindow(display, parent);
            XSync(display, False);
            windows += 65;
        }
    }

    Display* display;
    std::atomic<bool> stopping{false};
    std::atomic<int> windows{0};
    std::thread thread;
};

TEST(ProgramWindow, WindowsVanishingDuringTheSearchEndNeitherTheSearchNorTheProcess) {
    test_support::ProgramWindow reader;
    ASSERT_TRUE(reader.displayOpen()) << "the test needs an X display";
    // The process keeps Xlib's own handler, which ends it on a failed request; the captures
    // leave it in place.
    const XErrorHandler original = XSetErrorHandler(nullptr);
    XSetErrorHandler(original);
    {
        WindowChurn churn;
        // No process owns a window at pid 0: every capture searches the whole tree while the
        // other client's windows come and go, and finds nothing.
        for (int i = 0; i < 400 || churn.made() < 2000; i++) {
            EXPECT_FALSE(reader.capture(0, "RO64").has_value());
            if (i > 20000) break;
        }
        EXPECT_GE(churn.made(), 2000);
    }
    EXPECT_EQ(XSetErrorHandler(original), original);
}

}  // namespace
