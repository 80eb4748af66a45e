// Writes the seed corpus of the host's decoding target: small PNG files of
// every colour type (through libpng), JPEG files baseline, progressive and
// grey (through libjpeg), and BMP files in the layouts the library refuses,
// made byte by byte. bmpsuite's files are passed beside them by fuzz.sh.
//
//   host_decode_seeds FOLDER

#include <png.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared first.
#include <jpeglib.h>

namespace {

using Bytes = std::vector<unsigned char>;

void Put16(Bytes& b, unsigned v) {
    b.push_back(static_cast<unsigned char>(v & 0xFF));
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
}

// Low half first, as BMP stores its numbers: 0x00FF0000 becomes the bytes 00 00 FF 00.
void Put32(Bytes& b, std::uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

// Headers of a BMP file with a 40-byte info header; extra bytes (colour
// table or masks) and the pixel data follow.
Bytes Bmp(std::int32_t width, std::int32_t height, unsigned bitCount, std::uint32_t compression, const Bytes& extra,
          const Bytes& pixels) {
    Bytes b{'B', 'M'};
    // The pixels start after the 14-byte file header, the 40-byte info header and extra: four
    // palette entries of 4 bytes put them at 70.
    const auto offBits = static_cast<std::uint32_t>(54 + extra.size());
    Put32(b, static_cast<std::uint32_t>(offBits + pixels.size()));
    Put32(b, 0);
    Put32(b, offBits);
    Put32(b, 40);
    Put32(b, static_cast<std::uint32_t>(width));
    // The cast keeps the bit pattern, so a height of -3 is stored as 0xFFFFFFFD, which a reader
    // takes as three rows, top row first.
    Put32(b, static_cast<std::uint32_t>(height));
    Put16(b, 1);
    Put16(b, bitCount);
    Put32(b, compression);
    Put32(b, static_cast<std::uint32_t>(pixels.size()));
    Put32(b, 2835);
    Put32(b, 2835);
    Put32(b, 0);
    Put32(b, 0);
    b.insert(b.end(), extra.begin(), extra.end());
    b.insert(b.end(), pixels.begin(), pixels.end());
    return b;
}

Bytes Palette(unsigned entries) {
    Bytes table;
    for (unsigned i = 0; i < entries; ++i) {
        // Entries are blue, green, red and a zero byte. The products wrap at 256: entry 3 is 111,
        // 17 (273 - 256), 252, 0.
        table.insert(table.end(), {static_cast<unsigned char>(i * 37), static_cast<unsigned char>(i * 91),
                                   static_cast<unsigned char>(255 - i), 0});
    }
    return table;
}

// libpng hands over the file in pieces; the io pointer is the Bytes that Png registered with
// png_set_write_fn.
void AppendTo(png_structp png, png_bytep data, std::size_t length) {
    auto* out = static_cast<Bytes*>(png_get_io_ptr(png));
    out->insert(out->end(), data, data + length);
}

Bytes Png(unsigned width, unsigned height, int bitDepth, int colourType, int interlace) {
    Bytes out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    // libpng reports an error by jumping back here, so this must be set before the calls that can
    // fail. Png then returns no bytes.
    if (setjmp(png_jmpbuf(png)) != 0) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, AppendTo, nullptr);
    png_set_IHDR(png, info, width, height, bitDepth, colourType, interlace, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    if (colourType == PNG_COLOR_TYPE_PALETTE) {
        png_color palette[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
        png_set_PLTE(png, info, palette, 4);
        // Covers the first two palette entries only: black is fully transparent, red about half,
        // and the other two stay opaque.
        png_byte alpha[2] = {0, 128};
        png_set_tRNS(png, info, alpha, 2, nullptr);
    }
    png_write_info(png, info);
    // Valid only once the header is set, since it depends on depth and channels: 9 grey pixels at
    // 1 bit take 2 bytes, 3 RGBA pixels at 16 bits take 24.
    const std::size_t rowBytes = png_get_rowbytes(png, info);
    std::vector<png_byte> row(rowBytes);
    // Adam7 needs seven passes, no interlacing one. Each pass must be given every full row again,
    // with the same content, and libpng picks the pixels that belong to it.
    for (int pass = png_set_interlace_handling(png); pass > 0; --pass) {
        for (unsigned y = 0; y < height; ++y) {
            for (std::size_t i = 0; i < rowBytes; ++i) {
                row[i] = static_cast<png_byte>(i * 29 + y * 53);
            }
            png_write_row(png, row.data());
        }
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

Bytes Jpeg(int width, int height, int components, bool progressive) {
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr errors{};
    // The error handler must be in place before jpeg_create_compress, which may already report
    // through it. The standard one ends the process on a fatal error.
    cinfo.err = jpeg_std_error(&errors);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    // With a null buffer libjpeg allocates the memory itself, growing it as needed; buffer and
    // size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = components;
    cinfo.in_color_space = components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    // Needs in_color_space set first, and resets the other parameters, so quality and progression
    // must follow it.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 75, TRUE);
    if (progressive) {
        jpeg_simple_progression(&cinfo);
    }
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width * components));
    // jpeg_write_scanlines advances next_scanline, which both ends the loop and varies the rows:
    // byte 5 of row 2 is 35 + 26 = 61.
    while (cinfo.next_scanline < cinfo.image_height) {
        for (std::size_t i = 0; i < row.size(); ++i) {
            row[i] = static_cast<JSAMPLE>(i * 7 + cinfo.next_scanline * 13);
        }
        JSAMPROW pointer = row.data();
        jpeg_write_scanlines(&cinfo, &pointer, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    // Destroying the compressor does not free the output buffer; it is copied here and then
    // released with free.
    Bytes out(buffer, buffer + size);
    std::free(buffer);
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: host_decode_seeds FOLDER\n");
        return 2;
    }
    const std::filesystem::path folder(argv[1]);
    std::filesystem::create_directories(folder);
    std::vector<std::pair<std::string, Bytes>> seeds;
    seeds.emplace_back("rgb8.png", Png(5, 3, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE));
    seeds.emplace_back("rgba16.png", Png(3, 4, 16, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE));
    seeds.emplace_back("grey1-adam7.png", Png(9, 9, 1, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7));
    seeds.emplace_back("grey-alpha8.png", Png(4, 2, 8, PNG_COLOR_TYPE_GRAY_ALPHA, PNG_INTERLACE_NONE));
    seeds.emplace_back("palette2-trns.png", Png(7, 3, 2, PNG_COLOR_TYPE_PALETTE, PNG_INTERLACE_NONE));
    // 17 x 9 is one pixel past a multiple of 8 each way, so blocks at the right and bottom edges
    // are only partly filled; the 8 x 8 grey picture is exactly one block.
    seeds.emplace_back("baseline.jpg", Jpeg(17, 9, 3, false));
    seeds.emplace_back("progressive.jpg", Jpeg(9, 17, 3, true));
    seeds.emplace_back("grey.jpg", Jpeg(8, 8, 1, false));
    // Run-length coded: runs, a literal run, a delta, end of line and of picture.
    seeds.emplace_back("rle8.bmp", Bmp(6, 3, 8, 1, Palette(4),
                                       Bytes{3, 1, 0, 3, 2, 3, 1, 0, 0, 0, 0, 2, 2, 1, 2, 2, 0, 0, 6, 3, 0, 1}));
    // 5, 0x12 is a run of five pixels alternating 1, 2, 1, 2, 1, which leaves the 7-pixel row
    // short. After the end of line, 0, 3 announces three literal pixels, 4, 5 and 6, whose two
    // bytes already fill a 16-bit word. 0, 1 ends the picture.
    seeds.emplace_back("rle4.bmp", Bmp(7, 2, 4, 2, Palette(16), Bytes{5, 0x12, 0, 0, 0, 3, 0x45, 0x60, 0, 1}));
    Bytes topDown;
    // Two 24-bit pixels take 6 bytes, padded to 8 because BMP rows end on a multiple of 4; there
    // are three such rows.
    for (int i = 0; i < 3 * 8; ++i) {
        topDown.push_back(static_cast<unsigned char>(i * 11));
    }
    seeds.emplace_back("top-down24.bmp", Bmp(2, -3, 24, 0, {}, topDown));
    Bytes masks;
    // The order is red, green, blue, alpha. Compression 6 takes all four masks, while compression
    // 3 takes only the first three, hence the 12-byte copy below.
    for (std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) {
        Put32(masks, mask);
    }
    Bytes pixels32(4 * 3 * 2, 0x5A);
    seeds.emplace_back("alpha-masks32.bmp", Bmp(3, 2, 32, 6, masks, pixels32));
    seeds.emplace_back("masks32.bmp", Bmp(3, 2, 32, 3, Bytes(masks.begin(), masks.begin() + 12), pixels32));
    // Five 2-bit pixels need 10 bits, so each row is 2 bytes padded to 4, and two rows make 8.
    // 0xE4 is 11 10 01 00, the indexes 3, 2, 1, 0.
    seeds.emplace_back("pal2.bmp", Bmp(5, 2, 2, 0, Palette(4), Bytes(8, 0xE4)));
    for (const auto& [name, bytes] : seeds) {
        std::FILE* out = std::fopen((folder / name).c_str(), "wb");
        // The tests run left to right, so fwrite never sees a null file, and fclose is checked
        // because buffered bytes may fail to reach the disk only then.
        if (out == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size() ||
            std::fclose(out) != 0) {
            std::fprintf(stderr, "host_decode_seeds: cannot write %s\n", (folder / name).c_str());
            return 1;
        }
    }
    return 0;
}
