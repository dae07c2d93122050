/*
 * Redirects an X11 window into an off-screen pixmap through the Composite extension, and later
 * copies that pixmap out as a vector of pixels. The redirection has to come first, because
 * XCompositeNameWindowPixmap needs a redirected window.
 */
#include "tests/render/window_pixels.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xcomposite.h>

namespace render_test {

bool keepWindowContents(const rhi::RenderWindow& window) {
    int eventBase = 0;
    int errorBase = 0;
    if (window.display == nullptr || !XCompositeQueryExtension(window.display, &eventBase, &errorBase)) {
        return false;
    }
    // With automatic redirection the server still paints the window to the screen itself.
    XCompositeRedirectWindow(window.display, window.window, CompositeRedirectAutomatic);
    XSync(window.display, False);
    return true;
}

std::vector<uint32_t> readWindowPixels(const rhi::RenderWindow& window, uint32_t width, uint32_t height) {
    std::vector<uint32_t> pixels;
    if (window.display == nullptr) {
        return pixels;
    }
    XSync(window.display, False);
    const Pixmap contents = XCompositeNameWindowPixmap(window.display, window.window);
    XImage* image = XGetImage(window.display, contents, 0, 0, width, height, AllPlanes, ZPixmap);
    if (image != nullptr) {
        pixels.resize(size_t(width) * height);
        for (uint32_t y = 0; y < height; y++) {
            for (uint32_t x = 0; x < width; x++) {
                pixels[size_t(y) * width + x] = uint32_t(XGetPixel(image, int(x), int(y))) & 0xFFFFFF;
            }
        }
        XDestroyImage(image);
    }
    // Naming the pixmap made a reference that the caller owns, so it is released even when no
    // image came back.
    XFreePixmap(window.display, contents);
    return pixels;
}

} // namespace render_test
