/*
 * Export marker of the device platform library. Everything the library offers
 * to Pictavo, Sandrel and hosts carries it; everything else stays hidden.
 */
#ifndef PLATFORM_PLATFORM_API_H
#define PLATFORM_PLATFORM_API_H

#if defined(_WIN32)
#if defined(DEVICE_PLATFORM_BUILDING_LIBRARY)
#define DEVICE_PLATFORM_API __declspec(dllexport)
#else
#define DEVICE_PLATFORM_API __declspec(dllimport)
#endif
#else
#define DEVICE_PLATFORM_API __attribute__((visibility("default")))
#endif

#endif /* PLATFORM_PLATFORM_API_H */
