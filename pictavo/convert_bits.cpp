// Rewrites a BMP file at another colour depth: load, change depth, save. No
// step's result is examined: whatever image a refused load leaves (1 x 1
// white) is what gets written, which is the behaviour hosts rely on. Only
// a failure of the system while reading writes nothing, so that a passing
// shortage of memory or descriptors never replaces a picture.

#include "bmp/bmp_conversion.h"
#include "bmp/bmp_reader.h"
#include "image/bitmap_image.h"
#include "pictavo/narrow_path.h"
#include "pictavo/pictavo.h"

extern "C" PICTAVO_API int32_t BMPWGAConvertBits(const PICTAVO_WCHAR* source, const PICTAVO_WCHAR* destination,
                                                 int32_t depth) {
    pictavo::BitmapImage image;

    const pictavo::NarrowPath narrowSource(source);
    pictavo::BmpReader reader;
    if (reader.Open(narrowSource.Get(), image) == pictavo::BmpReader::Opened::kFailed) {
        return PICTAVO_DONE;
    }
    image.SetColorDepth(depth);  // a depth it refuses leaves the file's own

    // The rows are read while the destination is written: a destination
    // that is the source itself gets a new file, or, written in place, the
    // source's rows all read first.
    const pictavo::NarrowPath narrowDestination(destination);
    pictavo::SaveBmp(image, reader, narrowDestination.Get());
    return PICTAVO_DONE;
}
