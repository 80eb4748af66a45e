/*
 * Fills two tables of pointers from libxcb and libxcb-shm at run time, so that callers reach xcb
 * through them rather than by linking. Each loader hands LoadOnce a library name and a callback
 * that binds the symbols and reports whether all were found. A table is thus whole or refused:
 * callers check the returned pointer for null, not each member.
 */
#include "xcb_library.h"

#include "dynamic_symbols.h"

namespace device_platform {

namespace {

// The number ending each name is the library's ABI version, which must suit the headers the
// tables' types come from.
constexpr char kXcbLibrary[] = "libxcb.so.1";
constexpr char kXcbShmLibrary[] = "libxcb-shm.so.0";

}  // namespace

const XcbFunctions* LoadXcb() noexcept {
  return LoadOnce<XcbFunctions>(kXcbLibrary, [](void* library, XcbFunctions& f) {
    // The chain stops at the first symbol not found. The compiler cannot match the quoted name to
    // its member, so a new member needs its own Bind here, with the name spelled exactly.
    return Bind(library, "xcb_parse_display", f.parseDisplay) &&
           Bind(library, "xcb_connect_to_fd", f.connectToFd) &&
           Bind(library, "xcb_disconnect", f.disconnect) &&
           Bind(library, "xcb_connection_has_error", f.connectionHasError) &&
           Bind(library, "xcb_get_file_descriptor", f.getFileDescriptor) &&
           Bind(library, "xcb_get_setup", f.getSetup) &&
           Bind(library, "xcb_setup_roots_iterator", f.setupRootsIterator) &&
           Bind(library, "xcb_screen_next", f.screenNext) &&
           Bind(library, "xcb_screen_allowed_depths_iterator", f.allowedDepthsIterator) &&
           Bind(library, "xcb_depth_next", f.depthNext) &&
           Bind(library, "xcb_depth_visuals_iterator", f.depthVisualsIterator) &&
           Bind(library, "xcb_visualtype_next", f.visualtypeNext) &&
           Bind(library, "xcb_setup_pixmap_formats", f.setupPixmapFormats) &&
           Bind(library, "xcb_setup_pixmap_formats_length", f.setupPixmapFormatsLength) &&
           Bind(library, "xcb_generate_id", f.generateId) &&
           Bind(library, "xcb_prefetch_extension_data", f.prefetchExtensionData) &&
           Bind(library, "xcb_get_extension_data", f.getExtensionData) &&
           Bind(library, "xcb_flush", f.flush) &&
           Bind(library, "xcb_poll_for_reply", f.pollForReply) &&
           Bind(library, "xcb_get_geometry", f.getGeometry) &&
           Bind(library, "xcb_get_image", f.getImage) &&
           Bind(library, "xcb_get_image_data", f.getImageData) &&
           Bind(library, "xcb_get_image_data_length", f.getImageDataLength) &&
           Bind(library, "xcb_query_colors", f.queryColors) &&
           Bind(library, "xcb_query_colors_colors", f.queryColorsColors) &&
           Bind(library, "xcb_query_colors_colors_length", f.queryColorsColorsLength);
  });
}

const XcbShmFunctions* LoadXcbShm() noexcept {
  // libxcb-shm links libxcb itself; the same libxcb is already loaded.
  return LoadOnce<XcbShmFunctions>(kXcbShmLibrary, [](void* library, XcbShmFunctions& f) {
    // xcb_shm_id is an object, not a function: id holds its address, the form getExtensionData
    // takes.
    return Bind(library, "xcb_shm_id", f.id) && Bind(library, "xcb_shm_attach_fd", f.attachFd) &&
           Bind(library, "xcb_shm_detach", f.detach) &&
           Bind(library, "xcb_shm_get_image", f.getImage);
  });
}

}  // namespace device_platform
