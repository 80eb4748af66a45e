/*
 * Sandrel: reports the size of the screen.
 */
#ifndef SANDREL_SANDREL_H
#define SANDREL_SANDREL_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(SANDREL_BUILDING_LIBRARY)
#define SANDREL_API __declspec(dllexport)
#else
#define SANDREL_API __declspec(dllimport)
#endif
#else
#define SANDREL_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

#define SANDREL_SCREEN_WIDTH 1
#define SANDREL_SCREEN_HEIGHT 2

/*
 * selector 1: the screen width in pixels; 2: its height. The screen is asked
 * afresh on every call; 0 when no display can be reached. Any other selector
 * returns 0 and asks nothing.
 */
SANDREL_API int32_t ScreenMetric(int32_t selector);

#ifdef __cplusplus
}
#endif

#endif /* SANDREL_SANDREL_H */
