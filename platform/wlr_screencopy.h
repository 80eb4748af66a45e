// The messages of the Wayland protocols the platform's client speaks, by
// their numbers on the wire: the core protocol (wayland.xml) as far as a
// screen copy needs it, and wlr-screencopy-unstable-v1 up to version 3, a
// manager that makes a frame per output capture, and the frame, which
// names the buffer it wants, is copied into it and says when. Requests and
// events are numbered in the order the protocols list them.
#ifndef PLATFORM_WLR_SCREENCOPY_H
#define PLATFORM_WLR_SCREENCOPY_H

#include <cstdint>

namespace device_platform {

constexpr std::uint32_t kWaylandDisplayId = 1;  // wl_display, the one object that always exists

// wl_display
constexpr std::uint16_t kDisplaySync = 0;         // (new_id wl_callback)
constexpr std::uint16_t kDisplayGetRegistry = 1;  // (new_id wl_registry)
constexpr std::uint16_t kDisplayErrorEvent = 0;   // (object, uint code, string message)

// wl_registry
constexpr std::uint16_t kRegistryBind = 0;  // (uint name, string interface, uint version, new_id)
constexpr std::uint16_t kRegistryGlobalEvent = 0;  // (uint name, string interface, uint version)

// wl_callback
constexpr std::uint16_t kCallbackDoneEvent = 0;  // (uint data)

// wl_shm, wl_shm_pool, wl_buffer
constexpr std::uint16_t kShmCreatePool = 0;  // (new_id wl_shm_pool, fd, int size)
constexpr std::uint16_t kShmPoolCreateBuffer =
    0;  // (new_id, int offset, width, height, stride, uint format)
constexpr std::uint16_t kShmPoolDestroy = 1;
constexpr std::uint16_t kBufferDestroy = 0;

// wl_output, bound at version 4 at most (up to name and description)
constexpr std::uint32_t kOutputVersion = 4;
constexpr std::uint16_t kOutputGeometryEvent = 0;  // (int x, y, mm width, mm height, subpixel,
                                                   //  string make, model, int transform)
constexpr std::uint16_t kOutputModeEvent = 1;      // (uint flags, int width, height, refresh)
constexpr std::uint16_t kOutputNameEvent = 4;      // (string name), version 4
constexpr std::uint32_t kOutputModeCurrent = 1;    // flags: the mode shown now

// zwlr_screencopy_manager_v1
constexpr std::uint32_t kScreencopyVersion = 3;
constexpr std::uint16_t kScreencopyCaptureOutput =
    0;  // (new_id frame, int overlay_cursor, object output)

// zwlr_screencopy_frame_v1
constexpr std::uint16_t kScreencopyFrameCopy = 0;  // (object wl_buffer)
constexpr std::uint16_t kScreencopyFrameDestroy = 1;
constexpr std::uint16_t kFrameBufferEvent = 0;       // (uint wl_shm format, width, height, stride)
constexpr std::uint16_t kFrameFlagsEvent = 1;        // (uint flags)
constexpr std::uint16_t kFrameReadyEvent = 2;        // (uint seconds high, low, nanoseconds)
constexpr std::uint16_t kFrameFailedEvent = 3;       // ()
constexpr std::uint16_t kFrameBufferDoneEvent = 6;   // (), version 3: every buffer kind offered
constexpr std::uint32_t kScreencopyFlagYInvert = 1;  // flags: the copy's rows are upside down

constexpr char kShmInterface[] = "wl_shm";
constexpr char kOutputInterface[] = "wl_output";
constexpr char kScreencopyInterface[] = "zwlr_screencopy_manager_v1";

}  // namespace device_platform

#endif  // PLATFORM_WLR_SCREENCOPY_H
