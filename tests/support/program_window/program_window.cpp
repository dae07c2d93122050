/*
 * Finds another process's window on the X display by title and process id and copies its pixels.
 * capture installs a tolerant error handler, walks the window tree with find, redirects the window
 * through the Composite extension and reads the pixmap that then holds its contents. Windows may
 * vanish at any step, so a failed step normally ends in an empty result. The connection is opened
 * in the constructor, and without one every capture is empty.
 */
#include "tests/support/program_window/program_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

#include <string>

namespace test_support {

namespace {

Display* dpy(void* display) { return static_cast<Display*>(display); }

// The process id the window's owner wrote into _NET_WM_PID, or -1.
long windowPid(Display* display, Window window) {
    // True asks only for an existing atom: when nobody has created it, no window can carry the
    // property.
    const Atom property = XInternAtom(display, "_NET_WM_PID", True);
    if (property == None) return -1;
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(display, window, property, 0, 1, False, XA_CARDINAL, &type, &format, &count, &after,
                           &data) == Success &&
        data != nullptr) {
        // Xlib delivers items of format 32 as C longs, even where a long has 64 bits, hence the
        // read through unsigned long.
        if (type == XA_CARDINAL && format == 32 && count == 1) pid = long(*reinterpret_cast<unsigned long*>(data));
        XFree(data);
    }
    return pid;
}

// Other tests' windows come and go on the shared display while the tree is walked and read:
// a request about one that is already gone fails (BadWindow, BadDrawable, BadMatch), and
// Xlib's default handler ends the process for it. While a capture runs such errors are
// counted and the request's result is taken as "no such window"; the handler the process
// had is back afterwards.
int failedRequests = 0;

int countFailedRequest(Display*, XErrorEvent*) {
    failedRequests++;
    return 0;
}

// Installs the counting handler for the length of a scope. Xlib has one error handler for the
// whole process, so captures must not overlap on different threads.
class TolerateVanishedWindows {
public:
    explicit TolerateVanishedWindows(Display* display)
        : display(display), previous(XSetErrorHandler(countFailedRequest)) {}
    ~TolerateVanishedWindows() {
        // Errors arrive later than the requests that caused them. Syncing first brings the
        // outstanding ones to the counting handler rather than to the previous one.
        XSync(display, False);
        XSetErrorHandler(previous);
    }
    TolerateVanishedWindows(const TolerateVanishedWindows&) = delete;
    TolerateVanishedWindows& operator=(const TolerateVanishedWindows&) = delete;

private:
    Display* display;
    XErrorHandler previous;
};

}  // namespace

ProgramWindow::ProgramWindow() : display(XOpenDisplay(nullptr)) {}

ProgramWindow::~ProgramWindow() {
    if (display != nullptr) XCloseDisplay(dpy(display));
}

unsigned long ProgramWindow::find(unsigned long parent, pid_t owner, const char* title) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(dpy(display), parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < count && found == 0; i++) {
        char* name = nullptr;
        if (XFetchName(dpy(display), children[i], &name) && name != nullptr) {
            // Both must match, since another test's program may show a window with the same title.
            if (std::string(name) == title && windowPid(dpy(display), children[i]) == long(owner)) found = children[i];
            XFree(name);
        }
        // Goes depth first below each child, because a window manager may have placed the
        // program's window inside a frame of its own.
        if (found == 0) found = find(children[i], owner, title);
    }
    if (children != nullptr) XFree(children);
    return found;
}

std::optional<WindowImage> ProgramWindow::capture(pid_t owner, const char* title) {
    if (display == nullptr) return std::nullopt;
    Display* d = dpy(display);
    const TolerateVanishedWindows tolerate(d);
    const Window window = find(DefaultRootWindow(d), owner, title);
    if (window == 0) return std::nullopt;
    XWindowAttributes attributes;
    // A window that is not viewable has no contents pixmap to name.
    if (!XGetWindowAttributes(d, window, &attributes) || attributes.map_state != IsViewable) return std::nullopt;
    int eventBase = 0;
    int errorBase = 0;
    if (!XCompositeQueryExtension(d, &eventBase, &errorBase)) return std::nullopt;
    // The redirection lasts as long as the connection, so it is requested once per window and not
    // at each capture.
    if (redirected != window) {
        XCompositeRedirectWindow(d, window, CompositeRedirectAutomatic);
        redirected = window;
    }
    XSync(d, False);
    // The sync before this has delivered the errors of earlier requests, so a change in the count
    // after the next sync comes from naming the pixmap. The returned id proves nothing, as Xlib
    // picks it before the server has answered.
    const int failedBefore = failedRequests;
    const Pixmap contents = XCompositeNameWindowPixmap(d, window);
    XSync(d, False);
    if (failedRequests != failedBefore) return std::nullopt;  // the window went meanwhile
    XImage* image = XGetImage(d, contents, 0, 0, unsigned(attributes.width), unsigned(attributes.height), AllPlanes,
                              ZPixmap);
    std::optional<WindowImage> result;
    if (image != nullptr) {
        result = WindowImage{attributes.width, attributes.height, {}};
        result->pixels.resize(size_t(attributes.width) * size_t(attributes.height));
        for (int y = 0; y < attributes.height; y++) {
            for (int x = 0; x < attributes.width; x++) {
                // XGetPixel deals with the image's byte order and row layout. The mask drops the
                // top byte, so 0xFF336699 becomes 0x336699.
                result->pixels[size_t(y) * size_t(attributes.width) + size_t(x)] =
                    uint32_t(XGetPixel(image, x, y)) & 0xFFFFFF;
            }
        }
        XDestroyImage(image);
    }
    // The named pixmap keeps the window's contents allocated on the server until it is freed,
    // whether or not an image was obtained.
    XFreePixmap(d, contents);
    return result;
}

}  // namespace test_support
