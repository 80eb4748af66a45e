// Puts the known pattern of screen_pattern.h on the root window of the X
// display named by DISPLAY and leaves it there after exiting, so that
// another process (a Windows program under Wine) can capture it. The
// server must run with -noreset, or the picture goes when we disconnect.

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdio>
#include <cstdlib>

#include "screen_pattern.h"

namespace {

// Places an 8-bit channel value into a visual's channel mask.
unsigned long Place(std::uint32_t value, unsigned long mask) {
    if (mask == 0) {
        return 0;
    }
    int shift = 0;
    while (((mask >> shift) & 1u) == 0) {
        ++shift;
    }
    int bits = 0;
    while (((mask >> (shift + bits)) & 1u) != 0) {
        ++bits;
    }
    return (static_cast<unsigned long>(value) >> (8 - bits)) << shift;
}

}  // namespace

int main() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "paint_screen: cannot open the display\n");
        return 1;
    }
    const int screen = DefaultScreen(display);
    const Window root = RootWindow(display, screen);
    Visual* visual = DefaultVisual(display, screen);
    const int depth = DefaultDepth(display, screen);
    const int width = DisplayWidth(display, screen);
    const int height = DisplayHeight(display, screen);

    XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                                 static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
    if (image == nullptr) {
        std::fprintf(stderr, "paint_screen: no image\n");
        return 1;
    }
    image->data = static_cast<char*>(std::calloc(static_cast<std::size_t>(image->bytes_per_line), static_cast<std::size_t>(height)));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const std::uint32_t rgb = cross::PatternPixelForDepth(x, y, depth);
            XPutPixel(image, x, y,
                      Place(rgb >> 16 & 0xFFu, visual->red_mask) | Place(rgb >> 8 & 0xFFu, visual->green_mask) |
                          Place(rgb & 0xFFu, visual->blue_mask));
        }
    }
    const Pixmap pixmap =
        XCreatePixmap(display, root, static_cast<unsigned>(width), static_cast<unsigned>(height), static_cast<unsigned>(depth));
    const GC gc = XCreateGC(display, pixmap, 0, nullptr);
    XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width), static_cast<unsigned>(height));
    XSetWindowBackgroundPixmap(display, root, pixmap);
    XClearWindow(display, root);
    // The pixmap must outlive this connection.
    XSetCloseDownMode(display, RetainPermanent);
    XFreeGC(display, gc);
    XDestroyImage(image);
    XSync(display, False);
    XCloseDisplay(display);
    std::printf("painted %dx%d at depth %d\n", width, height, depth);
    return 0;
}
