// libxcb, and libxcb-shm for shared-memory reads, loaded when first needed
// rather than linked, so that the libraries load, and everything but the
// capture works, on a machine without them. Loaded once per process and
// kept. xcb keeps nothing per process that a connection shares with
// another: each connection has its own lock, and failed requests come back
// as that request's error rather than through a handler, so connections
// made on several threads at once need nothing more. Only the functions
// that never wait are used for replies (xcb_poll_for_reply); the waiting
// is done by the backend, within a deadline.
#ifndef PLATFORM_XCB_LIBRARY_H
#define PLATFORM_XCB_LIBRARY_H

#include <xcb/shm.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>

namespace device_platform {

struct XcbFunctions {
  decltype(&::xcb_parse_display) parseDisplay;
  decltype(&::xcb_connect_to_fd) connectToFd;
  decltype(&::xcb_disconnect) disconnect;
  decltype(&::xcb_connection_has_error) connectionHasError;
  decltype(&::xcb_get_file_descriptor) getFileDescriptor;
  decltype(&::xcb_get_setup) getSetup;
  decltype(&::xcb_setup_roots_iterator) setupRootsIterator;
  decltype(&::xcb_screen_next) screenNext;
  decltype(&::xcb_screen_allowed_depths_iterator) allowedDepthsIterator;
  decltype(&::xcb_depth_next) depthNext;
  decltype(&::xcb_depth_visuals_iterator) depthVisualsIterator;
  decltype(&::xcb_visualtype_next) visualtypeNext;
  decltype(&::xcb_setup_pixmap_formats) setupPixmapFormats;
  decltype(&::xcb_setup_pixmap_formats_length) setupPixmapFormatsLength;
  decltype(&::xcb_generate_id) generateId;
  decltype(&::xcb_prefetch_extension_data) prefetchExtensionData;
  decltype(&::xcb_get_extension_data) getExtensionData;
  decltype(&::xcb_flush) flush;
  decltype(&::xcb_poll_for_reply) pollForReply;
  decltype(&::xcb_get_geometry) getGeometry;
  decltype(&::xcb_get_image) getImage;
  decltype(&::xcb_get_image_data) getImageData;
  decltype(&::xcb_get_image_data_length) getImageDataLength;
  decltype(&::xcb_query_colors) queryColors;
  decltype(&::xcb_query_colors_colors) queryColorsColors;
  decltype(&::xcb_query_colors_colors_length) queryColorsColorsLength;
};

// The MIT-SHM requests, from libxcb-shm: the segment is a memory file whose
// descriptor goes to the server (MIT-SHM 1.2), so that no System V segment
// is made and the server can attach it from any IPC namespace.
struct XcbShmFunctions {
  xcb_extension_t* id;  // data: the extension's name for the cache
  decltype(&::xcb_shm_attach_fd) attachFd;
  decltype(&::xcb_shm_detach) detach;
  decltype(&::xcb_shm_get_image) getImage;
};

// libxcb's functions, or null when it is missing or incomplete.
const XcbFunctions* LoadXcb() noexcept;

// libxcb-shm's functions, or null when it is missing.
const XcbShmFunctions* LoadXcbShm() noexcept;

}  // namespace device_platform

#endif  // PLATFORM_XCB_LIBRARY_H
