// The client side of wlr-screencopy-unstable-v1, version 3, described for
// libwayland-client by hand from the protocol's published requests and
// events: a manager that makes a frame per output capture, and the frame,
// which names the buffer it wants, is copied into it and says when.
#ifndef PLATFORM_WLR_SCREENCOPY_H
#define PLATFORM_WLR_SCREENCOPY_H

#include <wayland-util.h>

#include <cstdint>

namespace device_platform {

struct ScreencopyFrame;  // a zwlr_screencopy_frame_v1 proxy

constexpr std::uint32_t kScreencopyVersion = 3;

// zwlr_screencopy_manager_v1 requests.
constexpr std::uint32_t kScreencopyCaptureOutput = 0;  // (new frame, int overlay_cursor, wl_output)
constexpr std::uint32_t kScreencopyManagerDestroy = 2;

// zwlr_screencopy_frame_v1 requests.
constexpr std::uint32_t kScreencopyFrameCopy = 0;  // (wl_buffer)
constexpr std::uint32_t kScreencopyFrameDestroy = 1;

// zwlr_screencopy_frame_v1.flags: the copy's rows are upside down.
constexpr std::uint32_t kScreencopyFlagYInvert = 1;

// The frame's events in their order on the wire; a listener must have
// them all up to the version bound.
struct ScreencopyFrameListener {
  // wl_shm buffer wanted: format (wl_shm.format), width, height, stride.
  void (*buffer)(void* data, ScreencopyFrame* frame, std::uint32_t format, std::uint32_t width,
                 std::uint32_t height, std::uint32_t stride);
  void (*flags)(void* data, ScreencopyFrame* frame, std::uint32_t flags);
  // The copy is done; the time it was shown.
  void (*ready)(void* data, ScreencopyFrame* frame, std::uint32_t secondsHigh,
                std::uint32_t secondsLow, std::uint32_t nanoseconds);
  void (*failed)(void* data, ScreencopyFrame* frame);
  // Version 2: the region changed since the last copy_with_damage.
  void (*damage)(void* data, ScreencopyFrame* frame, std::uint32_t x, std::uint32_t y,
                 std::uint32_t width, std::uint32_t height);
  // Version 3: a dmabuf the frame can also be copied into.
  void (*linuxDmabuf)(void* data, ScreencopyFrame* frame, std::uint32_t format, std::uint32_t width,
                      std::uint32_t height);
  // Version 3: every buffer kind has been offered; copy may follow.
  void (*bufferDone)(void* data, ScreencopyFrame* frame);
};

struct ScreencopyInterfaces {
  const wl_interface* manager;
  const wl_interface* frame;
};

// The two interfaces, their references to wl_output and wl_buffer taken
// from the loaded libwayland-client. The first call fills them in; make it
// before any other thread can use them (under a once flag).
ScreencopyInterfaces DescribeScreencopy(const wl_interface* output,
                                        const wl_interface* buffer) noexcept;

}  // namespace device_platform

#endif  // PLATFORM_WLR_SCREENCOPY_H
