// pictavo-show-bmp FILE [X Y]: makes a 24- or 32-bit bottom-up BMP file the
// background of the root window of the display named by DISPLAY, with its
// top-left corner at (X, Y); the rest of the screen turns mid grey.
//
// The picture becomes the root window's background pixmap rather than being
// drawn once: drawing is lost at the next expose, a background is not, and it
// outlives this client on a server started with -noreset.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bmp/bmp_layout.h"

namespace {

// Puts value's top bits into the channel that mask selects.
unsigned long ToChannel(unsigned value, unsigned long mask) {
  // Without a set bit the search below would have nothing to stop it.
  if (mask == 0)
    return 0;
  int shift = 0;
  while (((mask >> shift) & 1u) == 0)
    ++shift;
  // Counts the run of ones that starts at shift, so the mask's bits must be adjacent. For value
  // 200 and mask 0xF800, shift is 11 and bits is 5: 200 >> 3 is 25, and 25 << 11 is 0xC800. A
  // channel wider than 8 bits shifts the value up instead.
  int bits = 0;
  while (((mask >> (shift + bits)) & 1u) != 0)
    ++bits;
  const unsigned long scaled = bits >= 8 ? static_cast<unsigned long>(value) << (bits - 8)
                                         : static_cast<unsigned long>(value) >> (8 - bits);
  return (scaled << shift) & mask;
}

// rgb holds width * height * 3 bytes with no padding between rows, so pixel (x, y) starts at (y *
// width + x) * 3. LoadBmp fills it and main reads it by the same formula.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;  // top row first, 3 bytes a pixel: red, green, blue
};

// Returns false with why set when the file cannot be shown; picture is left untouched until the
// checks have passed.
bool LoadBmp(const char* path, Picture& picture, std::string& why) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    why = "cannot open";
    return false;
  }
  // The extra parentheses keep this from being parsed as a function declaration.
  std::vector<unsigned char> b((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
  // The length is tested first, since the signature and headers are read straight from the buffer.
  if (b.size() < pictavo::kHeadersSize || pictavo::read_u16le(b.data()) != pictavo::kBmpSignature) {
    why = "not a BMP file";
    return false;
  }
  uint8_t headerBytes[pictavo::kHeadersSize];
  std::memcpy(headerBytes, b.data(), sizeof headerBytes);
  pictavo::BITMAPFILEHEADER file{};
  pictavo::BITMAPINFOHEADER info{};
  pictavo::GetHeaders(headerBytes, file, info);
  const uint32_t bfOffBits = file.bfOffBits;
  const int32_t biWidth = info.biWidth;
  const int32_t biHeight = info.biHeight;
  const uint16_t biBitCount = info.biBitCount;
  // Comes before any size is computed: the casts to size_t below need positive numbers, and the
  // upper bound keeps rgb to at most 16384 * 16384 * 3 bytes. A top-down file has a negative
  // height and is turned away here.
  if ((biBitCount != 24 && biBitCount != 32) || biWidth <= 0 || biHeight <= 0 || biWidth > 16384 ||
      biHeight > 16384) {
    why = "only 24- and 32-bit bottom-up files are shown";
    return false;
  }
  const size_t bytesPerPixel = biBitCount / 8u;
  const auto rowLength = static_cast<size_t>(pictavo::StoredRowLength(biWidth, biBitCount));
  // Covers each index the loops below use. With an offset of 54 and two rows of 12 bytes, the file
  // needs 78 bytes; the top row then starts at 66 and the bottom one at 54.
  if (b.size() < bfOffBits + rowLength * static_cast<size_t>(biHeight)) {
    why = "the file ends within its pixel rows";
    return false;
  }
  picture.width = biWidth;
  picture.height = biHeight;
  picture.rgb.resize(static_cast<size_t>(biWidth) * static_cast<size_t>(biHeight) * 3);
  for (int y = 0; y < biHeight; ++y) {
    // Stored rows run bottom-up.
    const size_t row = bfOffBits + rowLength * static_cast<size_t>(biHeight - 1 - y);
    for (int x = 0; x < biWidth; ++x) {
      const size_t from = row + static_cast<size_t>(x) * bytesPerPixel;
      const size_t to =
          (static_cast<size_t>(y) * static_cast<size_t>(biWidth) + static_cast<size_t>(x)) * 3;
      // The file stores blue, green, red, and rgb wants the reverse. At 32 bits the fourth byte is
      // passed over.
      picture.rgb[to + 0] = b[from + 2];
      picture.rgb[to + 1] = b[from + 1];
      picture.rgb[to + 2] = b[from + 0];
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4) {
    std::fprintf(stderr, "usage: pictavo-show-bmp FILE [X Y]\n");
    return 2;
  }
  // Text that is not a number counts as 0. A negative offset moves the picture partly off the left
  // or top edge.
  const int left = argc == 4 ? std::atoi(argv[2]) : 0;
  const int top = argc == 4 ? std::atoi(argv[3]) : 0;
  Picture picture;
  if (std::string why; !LoadBmp(argv[1], picture, why)) {
    std::fprintf(stderr, "pictavo-show-bmp: %s: %s\n", argv[1], why.c_str());
    return 1;
  }
  // A null name makes Xlib use DISPLAY. The file has been loaded by now, so a bad one is reported
  // without a server.
  Display* display = XOpenDisplay(nullptr);
  if (display == nullptr) {
    std::fprintf(stderr, "pictavo-show-bmp: cannot open display %s\n",
                 std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "(DISPLAY unset)");
    return 1;
  }
  const int screen = DefaultScreen(display);
  const Window root = RootWindow(display, screen);
  const int depth = DefaultDepth(display, screen);
  Visual* visual = DefaultVisual(display, screen);
  const int width = DisplayWidth(display, screen);
  const int height = DisplayHeight(display, screen);

  // Created without data and with a line length of 0, so that Xlib works out bytes_per_line, which
  // the allocation below needs.
  XImage* image = XCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, 0, nullptr,
                               static_cast<unsigned>(width), static_cast<unsigned>(height), 32, 0);
  // Allocated with calloc because XDestroyImage releases the data with free.
  image->data = static_cast<char*>(
      std::calloc(static_cast<size_t>(image->bytes_per_line), static_cast<size_t>(height)));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      unsigned r = 128, g = 128, b = 128;
      const int px = x - left;
      const int py = y - top;
      // Clips on all four sides. With left at 100, column 90 gives px = -10 and stays grey, and
      // column 100 shows the picture's first column.
      if (px >= 0 && py >= 0 && px < picture.width && py < picture.height) {
        const size_t at = (static_cast<size_t>(py) * static_cast<size_t>(picture.width) +
                           static_cast<size_t>(px)) *
                          3;
        r = picture.rgb[at];
        g = picture.rgb[at + 1];
        b = picture.rgb[at + 2];
      }
      // XPutPixel takes care of the image's byte order and pixel size; only the channel positions
      // have to come from the visual.
      XPutPixel(image, x, y,
                ToChannel(r, visual->red_mask) | ToChannel(g, visual->green_mask) |
                    ToChannel(b, visual->blue_mask));
    }
  }
  // A background pixmap must have the depth of its window, and a background repeats, so a pixmap
  // of the screen's full size shows exactly once.
  const Pixmap pixmap = XCreatePixmap(display, root, static_cast<unsigned>(width),
                                      static_cast<unsigned>(height), static_cast<unsigned>(depth));
  GC gc = XCreateGC(display, pixmap, 0, nullptr);
  XPutImage(display, pixmap, gc, image, 0, 0, 0, 0, static_cast<unsigned>(width),
            static_cast<unsigned>(height));
  XSetWindowBackgroundPixmap(display, root, pixmap);
  // Setting a background does not repaint the window; clearing it does.
  XClearWindow(display, root);
  // The window keeps its own reference to the background.
  XFreePixmap(display, pixmap);
  XFreeGC(display, gc);
  // Frees the pixel data along with the image.
  XDestroyImage(image);
  // Waits until the server has handled the requests, so an error among them is reported before the
  // program ends.
  XSync(display, False);
  XCloseDisplay(display);
  return 0;
}
