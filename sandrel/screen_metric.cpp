// The screen's width or height, asked of the platform afresh on every call.

#if defined(_WIN32)
#include <windows.h>
#endif
#include "platform/coredll.h"
#include "sandrel/sandrel.h"

extern "C" SANDREL_API int32_t ScreenMetric(int32_t selector) {
    switch (selector) {
        case SANDREL_SCREEN_WIDTH: return GetSystemMetrics(SM_CXSCREEN);
        case SANDREL_SCREEN_HEIGHT: return GetSystemMetrics(SM_CYSCREEN);
        default: return 0;  // no measure of that name; nothing is asked
    }
}
