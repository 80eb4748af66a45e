/*
 * Which display the graphics functions read. Not a function of the device's
 * core library: on Linux the display can be served several ways, and a host
 * that tells its user where a picture came from asks here rather than
 * repeating the order in which they are tried.
 */
#ifndef PLATFORM_DISPLAY_BACKEND_H
#define PLATFORM_DISPLAY_BACKEND_H

#if defined(_WIN32)
#include <windows.h>
#else
#include "platform/coredll.h"
#endif
#include "platform/platform_api.h"

extern "C" {

/*
 * Finds the display as CreateDCW would now, afresh (a Wayland compositor
 * named by WAYLAND_DISPLAY, else wayland-0 in XDG_RUNTIME_DIR, that offers
 * screen copies; then the X server named by DISPLAY; then /dev/fb0), reads
 * its top-left pixel the way a capture does, and lets it go again.
 *
 * backend receives the name of the backend that answered: "wayland", "x11"
 * or "framebuffer"; "none" when no display answered.
 * description receives one line for a person: the display and how it is
 * read (e.g. "X display :0 (MIT-SHM)"; shared memory is named only when
 * the read went through it); for a display whose screen could not be read,
 * that too; for none, the reason of each backend in order, separated by
 * "; ".
 * Each buffer of size > 0 is always zero-terminated; text that does not fit
 * is cut at a character boundary (UTF-8). A null buffer or a size of 0 or
 * less receives nothing.
 *
 * Returns TRUE when a display answered and its pixel was read, else FALSE.
 * Thread safety: may be called from any thread; each call makes and closes
 * its own connection and shares nothing with other calls.
 */
DEVICE_PLATFORM_API BOOL GetDisplayBackend(char* backend, int backendSize, char* description,
                                           int descriptionSize);

}  // extern "C"

#endif /* PLATFORM_DISPLAY_BACKEND_H */
