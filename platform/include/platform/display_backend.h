/*
 * Which display the graphics functions read. Not a function of the device's
 * core library: on Linux the display can be served several ways, and a host
 * that tells its user where a picture came from, or why none came, asks
 * here after the call rather than trying displays of its own.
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
 * What the last call of this thread that used the display found: CreateDCW,
 * BitBlt from a display context, or GetSystemMetrics. CreateDCW and
 * GetSystemMetrics find the display afresh (a Wayland compositor named by
 * WAYLAND_DISPLAY, else wayland-0 in XDG_RUNTIME_DIR, that offers screen
 * copies; then the X server named by DISPLAY; then /dev/fb0), BitBlt asks
 * the one its display context holds; each waits for it at most 3 seconds
 * in all. This asks the display nothing.
 *
 * backend receives the name of the backend that answered: "wayland", "x11"
 * or "framebuffer"; "none" when no display answered.
 * description receives one line for a person: the display and how it is
 * read (e.g. "X display :0 (MIT-SHM)"; shared memory is named once a read
 * went through it, or for a size, when the server offers it); for a
 * display that was reached but failed, why (e.g. "X display :0 did not
 * answer within 3 seconds"); for none, the reason of each backend in
 * order, separated by "; ".
 * width and height, when not null, receive the screen's size as that call
 * saw it, 0 when it saw none.
 * Each buffer of size > 0 is always zero-terminated; text that does not fit
 * is cut at a character boundary (UTF-8). A null buffer or a size of 0 or
 * less receives nothing. Text that a display server sent is shown with
 * every byte but printable ASCII as '?'.
 *
 * Returns TRUE when that call got its answer from the display (the size,
 * or the pixels), FALSE when it did not or when this thread has not used
 * the display yet.
 * Thread safety: may be called from any thread; each thread has its own
 * last use.
 */
DEVICE_PLATFORM_API BOOL GetDisplayBackend(char* backend, int backendSize, char* description,
                                           int descriptionSize, int* width, int* height);

}  // extern "C"

#endif /* PLATFORM_DISPLAY_BACKEND_H */
