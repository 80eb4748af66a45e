#include "fbdev_image.h"

#include <sys/mman.h>
#include <sys/stat.h>

namespace device_platform {

namespace {

ChannelField FieldOf(const fb_bitfield& bitfield) noexcept {
  // A channel stored with its most significant bit on the right is too rare
  // to be worth reversing bits for; a zero length makes it unconvertible.
  if (bitfield.msb_right != 0) {
    return ChannelField{bitfield.offset, 0};
  }
  return ChannelField{bitfield.offset, bitfield.length};
}

}  // namespace

bool FramebufferLayoutOf(const fb_var_screeninfo& screen, const fb_fix_screeninfo& fixed,
                         FramebufferLayout& layout) noexcept {
  if (fixed.type != FB_TYPE_PACKED_PIXELS ||
      (fixed.visual != FB_VISUAL_TRUECOLOR && fixed.visual != FB_VISUAL_DIRECTCOLOR)) {
    return false;
  }
  layout.width = screen.xres;
  layout.height = screen.yres;
  layout.xoffset = screen.xoffset;
  layout.yoffset = screen.yoffset;
  layout.lineLength = fixed.line_length != 0 ? fixed.line_length
                                             : screen.xres_virtual * (screen.bits_per_pixel / 8);
  layout.memoryLength = fixed.smem_len;
  layout.format.bitsPerPixel = screen.bits_per_pixel;
  // Framebuffer memory holds pixels in the machine's own byte order.
  layout.format.bigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
  layout.format.red = FieldOf(screen.red);
  layout.format.green = FieldOf(screen.green);
  layout.format.blue = FieldOf(screen.blue);
  return true;
}

bool ReadFramebufferRect(int fd, const FramebufferLayout& layout, const ScreenRect& rect,
                         const BgrRows& rows) noexcept {
  if (!IsConvertible(layout.format) || rect.x < 0 || rect.y < 0 || rect.width <= 0 ||
      rect.height <= 0) {
    return false;
  }
  const std::uint64_t x = static_cast<std::uint64_t>(rect.x);
  const std::uint64_t y = static_cast<std::uint64_t>(rect.y);
  const std::uint64_t width = static_cast<std::uint64_t>(rect.width);
  const std::uint64_t height = static_cast<std::uint64_t>(rect.height);
  if (x + width > layout.width || y + height > layout.height) {
    return false;
  }
  const std::uint64_t bytesPerPixel = layout.format.bitsPerPixel / 8;
  // All in 64 bits: offsets and line lengths come from a driver and may be
  // anything.
  const std::uint64_t lineEnd = (layout.xoffset + x + width) * bytesPerPixel;
  if (lineEnd > layout.lineLength) {
    return false;
  }
  const std::uint64_t firstLine = layout.yoffset + y;
  const std::uint64_t end = (firstLine + height - 1) * layout.lineLength + lineEnd;
  if (end > layout.memoryLength) {
    return false;
  }
  struct stat status {};
  if (fstat(fd, &status) != 0) {
    return false;
  }
  // Touching a mapped page past the end of a regular file raises SIGBUS.
  if (S_ISREG(status.st_mode) && end > static_cast<std::uint64_t>(status.st_size)) {
    return false;
  }
  const std::size_t mapLength = static_cast<std::size_t>(end);
  void* mapped = mmap(nullptr, mapLength, PROT_READ, MAP_SHARED, fd, 0);
  if (mapped == MAP_FAILED) {
    return false;
  }
  const std::uint8_t* memory = static_cast<const std::uint8_t*>(mapped);
  const std::uint64_t firstColumn = (layout.xoffset + x) * bytesPerPixel;
  for (std::uint64_t row = 0; row < height; ++row) {
    const std::uint8_t* line = memory + (firstLine + row) * layout.lineLength + firstColumn;
    std::uint8_t* out = rows.firstRow + static_cast<std::ptrdiff_t>(row) * rows.rowStep;
    ConvertPixels(layout.format, line, static_cast<std::size_t>(width), out);
  }
  munmap(mapped, mapLength);  // deliberately unchecked: nothing to undo
  return true;
}

}  // namespace device_platform
