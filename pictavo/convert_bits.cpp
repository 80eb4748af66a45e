// Rewrites a BMP file at another colour depth: load, change depth, save.
// No step's result is examined: whatever image a refused load leaves (1 x 1
// white) is what gets written, which is the behaviour hosts rely on.

#include "image/bitmap_image.h"
#include "pictavo/narrow_path.h"
#include "pictavo/pictavo.h"

extern "C" PICTAVO_API int32_t BMPWGAConvertBits(const PICTAVO_WCHAR* source, const PICTAVO_WCHAR* destination,
                                                 int32_t depth) {
    pictavo::BitmapImage image;

    const pictavo::NarrowPath narrowSource(source);
    image.LoadBmp(narrowSource.Get());
    image.SetColorDepth(depth);  // a depth it refuses leaves the file's own

    // The source is closed by now, so source and destination may be one file.
    const pictavo::NarrowPath narrowDestination(destination);
    image.SaveBmp(narrowDestination.Get());
    return PICTAVO_DONE;
}
