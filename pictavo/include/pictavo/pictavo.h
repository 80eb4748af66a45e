/*
 * Pictavo: saves a band of the display as a 24-bit BMP file and rewrites BMP
 * files at another colour depth.
 *
 * Every export returns 999 (PICTAVO_DONE) whatever happened: success, a
 * missing source, a full disk. The value says only that the call returned;
 * what happened shows in the file that was or was not written, so a caller
 * that needs to know reads the destination back. Paths are zero-terminated
 * strings of 16-bit units (UTF-16); a null path is a file that cannot be
 * opened. Each call owns everything it opens, so the exports may be called
 * from many threads at once. No export prints, throws or ends the process.
 */
#ifndef PICTAVO_PICTAVO_H
#define PICTAVO_PICTAVO_H

#include <stdint.h>

#if defined(_WIN32)
#include <wchar.h>
typedef wchar_t PICTAVO_WCHAR;
#if defined(PICTAVO_BUILDING_LIBRARY)
#define PICTAVO_API __declspec(dllexport)
#else
#define PICTAVO_API __declspec(dllimport)
#endif
#else
#if defined(__cplusplus)
typedef char16_t PICTAVO_WCHAR;
#else
#include <uchar.h>
typedef char16_t PICTAVO_WCHAR;
#endif
#define PICTAVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The value every Pictavo export returns. */
#define PICTAVO_DONE 999

/*
 * Rewrites the BMP file source at depth bits per pixel (1, 4, 8, 16, 24 or
 * 32) into destination. At 1, 4 and 8 bits the pixels become the nearest
 * colours of the standard palette of that depth (no dithering); any other
 * depth keeps the file's own. Source and destination may be the same file.
 * Returns 999 in every case below.
 *
 * What each outcome leaves at destination:
 * - source read: the source picture at depth, same width and height;
 * - source missing, unreadable, or refused by the reader (run-length coded,
 *   top-down, an unknown depth, more than 2^28 pixels): a 1 x 1 white
 *   picture at depth (at 1 bit when depth is not one of the six). A failed
 *   conversion still writes a file;
 * - source that does not begin with "BM": a 1 x 1 white picture at depth
 *   (at 24 bits when depth is not one of the six);
 * - source that ends within its pixel rows: the picture, the rows it lacks
 *   white (at 16 bits, the pixels it lacks repeat the last colour read);
 * - destination that cannot be written (folder missing, no permission, a
 *   read-only file system, no space, a null path): nothing; an existing
 *   file there is left as it was, and no temporary file is left behind.
 * The destination is replaced only by a complete file.
 */
PICTAVO_API int32_t BMPWGAConvertBits(const PICTAVO_WCHAR* source, const PICTAVO_WCHAR* destination, int32_t depth);

/* Saves display columns 0-239, rows 26-293 (240 x 268) as a 24-bit BMP file
 * of 193014 bytes. No file is written, and an existing one is left as it
 * was, when no display can be reached, when no off-screen bitmap can be made
 * or when the path cannot be written. Otherwise the copy itself is not
 * checked: a band the display did not deliver is written as it stands in the
 * off-screen bitmap, black. Returns 999. */
PICTAVO_API int32_t SaveDisplayQVGA(const PICTAVO_WCHAR* path);

/* As SaveDisplayQVGA, for display rows 26-373 (240 x 348): a 24-bit BMP file
 * of 250614 bytes. Returns 999. */
PICTAVO_API int32_t SaveDisplayWVGA(const PICTAVO_WCHAR* path);

#ifdef __cplusplus
}
#endif

#endif /* PICTAVO_PICTAVO_H */
