#pragma once
// The save step of a conversion: the image's file written at path, its
// rows read from the source and turned into the image's depth as they come,
// a band at a time. Memory grows with the width, never with the height.
//
// Rows the source does not hold (a file that ends early, or one that gave
// only its 1 x 1 picture) come out white with alpha 0. A picture without a
// resolution records 3780 pixels per metre (about 96 pixels per inch).
//
// Nothing is written when a row cannot be read because the system failed:
// the destination then stays as it was. When the file must be written in
// place over its own source, the source's rows are all read first.

#include "bmp/bmp_reader.h"
#include "files/byte_streams.h"
#include "image/bitmap_image.h"

namespace pictavo {

// The file at path (narrow: UTF-8), replaced whole. False when nothing was
// written.
bool SaveBmp(const BitmapImage& image, BmpReader& source, const char* path);

// The same file into sink, committed when complete. False when it was not.
bool SaveBmp(const BitmapImage& image, BmpReader& source, ByteSink& sink);

}  // namespace pictavo
