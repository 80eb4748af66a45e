// The screen's description as the framebuffer driver reports it, and
// reading a rectangle out of framebuffer memory with it. Kept apart from the
// device (open, ioctls) so that it can run on a regular file with a
// description made up as a driver would report it.
#ifndef PLATFORM_FBDEV_IMAGE_H
#define PLATFORM_FBDEV_IMAGE_H

#include <linux/fb.h>

#include <cstdint>

#include "display.h"
#include "pixel_format.h"

namespace device_platform {

// What the framebuffer driver reports, reduced to what a read needs.
struct FramebufferLayout {
  std::uint32_t width;    // visible pixels per line (xres)
  std::uint32_t height;   // visible lines (yres)
  std::uint32_t xoffset;  // visible area inside the virtual screen
  std::uint32_t yoffset;
  std::uint32_t lineLength;    // bytes from one line to the next
  std::uint64_t memoryLength;  // bytes of framebuffer memory (smem_len)
  PixelFormat format;
};

// The layout of what the driver reports (FBIOGET_VSCREENINFO and
// FBIOGET_FSCREENINFO): the visible screen, where it lies in the virtual one
// (the panning offsets) and how its pixels are stored. False when the memory
// does not hold packed true-colour or direct-colour pixels.
bool FramebufferLayoutOf(const fb_var_screeninfo& screen, const fb_fix_screeninfo& fixed,
                         FramebufferLayout& layout) noexcept;

// Maps the framebuffer memory of fd (a device or a regular file) read-only,
// converts rect of the visible screen into rows and unmaps it again.
// Returns false, writing nothing, when the format is not convertible, rect
// is empty or leaves the visible screen, a line does not fit lineLength,
// the pixels lie beyond memoryLength or beyond the end of a regular file,
// or mapping fails.
bool ReadFramebufferRect(int fd, const FramebufferLayout& layout, const ScreenRect& rect,
                         const BgrRows& rows) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_FBDEV_IMAGE_H
